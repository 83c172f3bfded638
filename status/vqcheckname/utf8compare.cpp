#include "status/vqcheckname/utf8compare.h"

#include <cstring>
#include <iterator>

#include "status/vqhtl/utf8.h"

namespace vqcheckname {

namespace {

// Bytes of the UTF-8 sequence a lead byte announces (1 for any other byte).
ptrdiff_t sequenceLength(char lead) noexcept {
  const auto b = static_cast<unsigned char>(lead);
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

// The folded code points of one text, handed out one at a time.
class FoldedStream {
 public:
  FoldedStream(const char* begin, const char* end) noexcept : cursor_(begin), end_(end) {}

  bool next(uint32_t& codePoint) noexcept {
    if (index_ == count_) {
      if (cursor_ >= end_ || end_ - cursor_ < sequenceLength(*cursor_)) return false;
      count_ = foldCase(vqhtl::decodeUtf8(&cursor_, end_), folded_);
      index_ = 0;
    }
    codePoint = folded_[index_++];
    return true;
  }

 private:
  const char* cursor_;
  const char* end_;
  uint32_t folded_[casefold::kMaxFoldWidth] = {};
  int32_t count_ = 0;
  int32_t index_ = 0;
};

}  // namespace

int32_t foldCaseByRanges(const casefold::Range* ranges, size_t rangeCount, uint32_t codePoint,
                         uint32_t out[casefold::kMaxFoldWidth]) noexcept {
  for (size_t r = 0; r < rangeCount; ++r) {
    const casefold::Range& range = ranges[r];
    if (codePoint < range.first || codePoint > range.last) continue;
    const casefold::Fold& fold = range.folds[codePoint - range.first];
    int32_t count = 0;
    while (count < casefold::kMaxFoldWidth && fold.codePoints[count] != 0) {
      out[count] = fold.codePoints[count];
      ++count;
    }
    return count;
  }
  out[0] = codePoint;
  return 1;
}

int32_t foldCase(uint32_t codePoint, uint32_t out[casefold::kMaxFoldWidth]) noexcept {
  return foldCaseByRanges(casefold::kRanges, std::size(casefold::kRanges), codePoint, out);
}

int32_t compareUtf8CaseInsensitive(const char* firstBegin, const char* firstEnd, const char* secondBegin,
                                   const char* secondEnd) noexcept {
  // Ranges of one length that agree as NUL-terminated texts are equal at once.
  const ptrdiff_t firstSize = firstEnd - firstBegin;
  if (firstSize == secondEnd - secondBegin &&
      (firstSize == 0 || std::strncmp(firstBegin, secondBegin, static_cast<size_t>(firstSize)) == 0)) {
    return 0;
  }
  // ASCII folds to ASCII, one code point each (A to Z to their lower case):
  // a common ASCII prefix is compared byte by byte, and the streams take over
  // at the first byte of a longer sequence.
  while (firstBegin < firstEnd && secondBegin < secondEnd) {
    auto a = static_cast<unsigned char>(*firstBegin);
    auto b = static_cast<unsigned char>(*secondBegin);
    if (((a | b) & 0x80) != 0) break;
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + ('a' - 'A'));
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + ('a' - 'A'));
    if (a != b) return a < b ? -1 : 1;
    ++firstBegin;
    ++secondBegin;
  }
  // Byte-equal texts (or rests) are equal without decoding.
  const ptrdiff_t firstLength = firstEnd - firstBegin;
  if (firstLength == secondEnd - secondBegin &&
      (firstLength == 0 || std::memcmp(firstBegin, secondBegin, static_cast<size_t>(firstLength)) == 0)) {
    return 0;
  }
  FoldedStream first(firstBegin, firstEnd);
  FoldedStream second(secondBegin, secondEnd);
  for (;;) {
    uint32_t a = 0;
    uint32_t b = 0;
    const bool hasFirst = first.next(a);
    const bool hasSecond = second.next(b);
    if (!hasFirst) return hasSecond ? -1 : 0;
    if (!hasSecond) return 1;
    if (a != b) return a < b ? -1 : 1;
  }
}

}  // namespace vqcheckname
