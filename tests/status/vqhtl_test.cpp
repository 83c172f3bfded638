/*
 * Tests vqhtl's growable text buffer, its character vector and its UTF-8 decoders, mostly through
 * tables of cases checked against exact capacities, contents and cursor positions. Text and vector
 * operations take a vqerr::Status: a status already holding an error makes them do nothing, and a
 * refused allocation reports memory-full and leaves the container as it was. Allocation failure is
 * forced through the process-wide vqhtl::allocationGate, which RefuseAllocations sets to refuse
 * every request for its lifetime and resets to null when destroyed. Checked decoding validates
 * input and returns an error code; unchecked and bounded decoding trust their input and only
 * assemble bits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "status/vqhtl/allocator.h"
#include "status/vqhtl/string.h"
#include "status/vqhtl/utf8.h"
#include "status/vqhtl/vector.h"

namespace {

using Text = vqhtl::basic_string<char>;
using Bytes = vqhtl::vector<char>;

// The status code expected whenever the allocation gate refuses a request.
constexpr int32_t kMemoryFull = -52000;

// The gate is global, so while an instance lives every vqhtl allocation fails, including any made
// by helpers such as assignText. Scope it around only the calls under test.
class RefuseAllocations {
 public:
  RefuseAllocations() { vqhtl::allocationGate = [](uint64_t) noexcept { return false; }; }
  ~RefuseAllocations() { vqhtl::allocationGate = nullptr; }
};

// Builds the copy from size() rather than from the terminator. c_str() gives "" even for a text
// that has no buffer yet.
std::string str(const Text& t) { return std::string(t.c_str(), t.size()); }

// ASSERT_EQ inside a void helper returns only from the helper; the calling test goes on running.
void assignText(Text& t, const std::string& s) {
  vqerr::Status status;
  t.assign(s.data(), s.size(), status);
  ASSERT_EQ(status.code, 0);
}

// ---- text buffer ----

TEST(TextBuffer, AssignCStringAllocatesTheMinimumCapacity) {
  vqerr::Status status;
  Text t;
  t.assignCString("abc", status);
  // Even a 3-character text gets the 127-character minimum capacity.
  EXPECT_EQ(t.capacity(), 127u);
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(std::memcmp(t.data(), "abc", 4), 0);

  // Assigning an empty string keeps the existing buffer and writes only the terminator.
  t.assignCString("", status);
  EXPECT_EQ(t.size(), 0u);
  EXPECT_EQ(t.capacity(), 127u);
  EXPECT_EQ(t.data()[0], '\0');

  // A text without a buffer allocates nothing for an empty string: data() stays null while c_str()
  // still gives "".
  Text fresh;
  fresh.assignCString("", status);
  EXPECT_EQ(fresh.data(), nullptr);
  EXPECT_STREQ(fresh.c_str(), "");
  EXPECT_EQ(status.code, 0);
}

TEST(TextBuffer, ReserveGrowthRule) {
  struct Case {
    uint64_t initialSize;  // assigned first: capacity max(size, 127)
    uint64_t request;
    uint64_t expectedCapacity;
  };
  // The new capacity is the larger of the request and capacity plus half the capacity. For
  // example, 127 + 63 = 190 is less than 300, so the result is 300; 300 + 150 = 450 is more than
  // 301, so the result is 450.
  const Case cases[] = {
      {0, 0, 127},      // no buffer yet: any reserve allocates
      {100, 300, 300},  // the needed size beats 127 + 63
      {300, 301, 450},  // one past the capacity: 1.5 x
      {100, 127, 127},  // enough already
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.initialSize << " then reserve " << c.request);
    Text t;
    if (c.initialSize > 0) assignText(t, std::string(c.initialSize, 'x'));
    vqerr::Status status;
    t.reserve(c.request, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(t.capacity(), c.expectedCapacity);
    EXPECT_EQ(str(t), std::string(c.initialSize, 'x'));
    // The terminator is rewritten after the characters are moved into the new buffer.
    EXPECT_EQ(t.data()[t.size()], '\0');
  }
}

TEST(TextBuffer, AppendGrowsToTheNeededSizeOrByHalf) {
  Text t;
  assignText(t, std::string(100, 'a'));
  ASSERT_EQ(t.capacity(), 127u);
  vqerr::Status status;
  const std::string more(200, 'b');
  // 100 + 200 = 300 characters are needed, more than 127 + 63 = 190, so the capacity becomes
  // exactly 300.
  t.append(more.data(), more.data() + more.size(), status);
  EXPECT_EQ(t.capacity(), 300u);
  EXPECT_EQ(str(t), std::string(100, 'a') + more);

  const char one = 'c';
  // 301 characters are needed, more than the capacity of 300, and 300 + 150 = 450 wins.
  t.append(&one, &one + 1, status);
  EXPECT_EQ(t.capacity(), 450u);
  EXPECT_EQ(t.size(), 301u);
  EXPECT_EQ(t.data()[301], '\0');
  EXPECT_EQ(status.code, 0);
}

TEST(TextBuffer, AssignReusesALargeEnoughBuffer) {
  Text t;
  assignText(t, "first text");
  const char* buffer = t.data();
  assignText(t, "second");
  // "second" fits in the 127-character buffer, so the same block is reused.
  EXPECT_EQ(t.data(), buffer);
  EXPECT_EQ(str(t), "second");

  // Assigning a substring of itself.
  vqerr::Status status;
  // The range [2, 5) of "second" is "con". The source lies inside the destination buffer, and the
  // buffer is kept.
  t.assignRange(t.data() + 2, t.data() + 5, status);
  EXPECT_EQ(str(t), "con");
  EXPECT_EQ(t.data(), buffer);
}

TEST(TextBuffer, Erase) {
  struct Case {
    uint64_t position;
    uint64_t count;
    const char* expected;
  };
  const Case cases[] = {
      {1, 2, "adef"},
      {2, 100, "ab"},  // more than the rest removes the rest
      {3, 0, "abcdef"},
      {6, 1, "abcdef"},
      {7, 1, "abcdef"},  // beyond the end: nothing, no underflow
      {0, 6, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "erase(" << c.position << ", " << c.count << ")");
    Text t;
    assignText(t, "abcdef");
    // Position 6 equals the size and position 7 lies past it: both remove nothing. A count longer
    // than the rest is cut to the rest.
    t.erase(c.position, c.count);
    EXPECT_EQ(str(t), c.expected);
    EXPECT_EQ(t.data()[t.size()], '\0');
  }
  Text empty;
  // Erasing from a text with no buffer neither allocates nor fails.
  empty.erase(0, 3);
  EXPECT_EQ(empty.data(), nullptr);
}

TEST(TextBuffer, AppendOfItselfWhileGrowing) {
  Text t;
  const std::string base = "0123456789" + std::string(90, 'z');
  assignText(t, base);
  ASSERT_EQ(t.capacity(), 127u);
  const char* old = t.data();
  vqerr::Status status;
  // 200 characters are needed, more than 190, so the buffer moves while the source still points
  // into the old one. The doubled result shows the source was copied correctly.
  t.append(t.data(), t.data() + t.size(), status);
  EXPECT_NE(t.data(), old);
  EXPECT_EQ(str(t), base + base);
  EXPECT_EQ(status.code, 0);
}

TEST(TextBuffer, Insert) {
  struct Case {
    const char* name;
    const char* initial;
    uint64_t offset;
    bool fromSelf;  // the range is [selfBegin, selfEnd) of the text itself, else "hello "
    uint64_t selfBegin, selfEnd;
    const char* expected;
  };
  // For the self case, "abcdef" with the range [1, 4) = "bcd" inserted at offset 2 gives "ab" +
  // "bcd" + "cdef". The source overlaps the tail that the insert shifts.
  const Case cases[] = {
      {"at the start", "world", 0, false, 0, 0, "hello world"},
      {"in the middle", "held", 2, false, 0, 0, "hehello ld"},
      {"at the end", "say ", 4, false, 0, 0, "say hello "},
      {"a substring of itself", "abcdef", 2, true, 1, 4, "abbcdcdef"},
      {"itself whole at the start", "xy", 0, true, 0, 2, "xyxy"},
  };
  const std::string outside = "hello ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text t;
    assignText(t, c.initial);
    vqerr::Status status;
    const char* first = c.fromSelf ? t.data() + c.selfBegin : outside.data();
    const char* last = c.fromSelf ? t.data() + c.selfEnd : outside.data() + outside.size();
    t.insert(t.data() + c.offset, first, last, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(str(t), c.expected);
    EXPECT_EQ(t.data()[t.size()], '\0');
  }

  // Into a text without a buffer, at its (null) start; a position outside
  // the characters inserts nothing.
  Text fresh;
  vqerr::Status status;
  // A null position counts as the start of a text with no buffer, so the insert allocates and
  // copies.
  fresh.insert(nullptr, outside.data(), outside.data() + outside.size(), status);
  EXPECT_EQ(str(fresh), "hello ");
  // Offset 7 lies past the 6 characters, so nothing is inserted.
  fresh.insert(fresh.data() + 7, outside.data(), outside.data() + 1, status);
  EXPECT_EQ(str(fresh), "hello ");
}

TEST(TextBuffer, InsertOfItselfWhileGrowing) {
  Text t;
  const std::string base(120, 'q');
  assignText(t, base + "END");
  ASSERT_EQ(t.capacity(), 127u);
  vqerr::Status status;
  // The range [100, 123) is 20 'q' characters followed by "END". 123 + 23 = 146 characters are
  // needed, more than 127, so the text grows while its own characters are both the source and the
  // characters being shifted.
  t.insert(t.data(), t.data() + 100, t.data() + 123, status);
  EXPECT_EQ(str(t), std::string(20, 'q') + "END" + base + "END");
  EXPECT_GT(t.capacity(), 127u);
}

TEST(TextBuffer, EveryOperationStopsOnAnErrorStatus) {
  const std::string source = "xyz";
  const std::vector<std::pair<const char*, std::function<void(Text&, vqerr::Status&)>>> operations = {
      {"reserve", [](Text& t, vqerr::Status& s) { t.reserve(1000, s); }},
      {"assign", [&](Text& t, vqerr::Status& s) { t.assign(source.data(), source.size(), s); }},
      {"assign empty", [](Text& t, vqerr::Status& s) { t.assign(nullptr, 0, s); }},
      {"assignRange", [&](Text& t, vqerr::Status& s) { t.assignRange(source.data(), source.data() + 3, s); }},
      {"assignCString", [](Text& t, vqerr::Status& s) { t.assignCString("other", s); }},
      {"append", [&](Text& t, vqerr::Status& s) { t.append(source.data(), source.data() + 3, s); }},
      {"insert", [&](Text& t, vqerr::Status& s) { t.insert(t.data(), source.data(), source.data() + 3, s); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    Text t;
    assignText(t, "abc");
    const char* buffer = t.data();
    vqerr::Status status;
    // The JSON is set before the error code. Every check below expects the same pointer back, so
    // no operation may replace or free the report.
    status.setJson("{\"keep\":1}");
    status.code = -52003;
    const char* json = status.json;
    operation(t, status);
    EXPECT_EQ(str(t), "abc");
    EXPECT_EQ(t.data(), buffer);
    EXPECT_EQ(t.capacity(), 127u);
    EXPECT_EQ(status.code, -52003);
    EXPECT_EQ(status.json, json);
    EXPECT_STREQ(status.text(), "{\"keep\":1}");
  }
}

// The fields every memory-full report from the allocator is expected to carry.
void expectMemoryFullReport(const vqerr::Status& status) {
  EXPECT_EQ(status.code, kMemoryFull);
  const std::string json = status.text();
  EXPECT_NE(json.find("\"error_constant\":\"vqapalerr_memoryFull\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"file\":\"vqhtl/err/Allocator\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"line\":32"), std::string::npos) << json;
  EXPECT_NE(json.find("\"component\":\"internal_sdi_hal24u\""), std::string::npos) << json;
}

TEST(TextBuffer, MemoryFullLeavesTheTextUnchanged) {
  const std::string big(500, 'b');
  const std::vector<std::pair<const char*, std::function<void(Text&, vqerr::Status&)>>> operations = {
      {"reserve", [](Text& t, vqerr::Status& s) { t.reserve(1000, s); }},
      {"assign", [&](Text& t, vqerr::Status& s) { t.assign(big.data(), big.size(), s); }},
      {"append", [&](Text& t, vqerr::Status& s) { t.append(big.data(), big.data() + big.size(), s); }},
      {"insert", [&](Text& t, vqerr::Status& s) { t.insert(t.data() + 1, big.data(), big.data() + big.size(), s); }},
      {"insert of itself", [](Text& t, vqerr::Status& s) { t.insert(t.data(), t.data(), t.data() + 2, s); }},
      {"reserve of the largest size", [](Text& t, vqerr::Status& s) { t.reserve(UINT64_MAX, s); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    Text t;
    assignText(t, "abc");
    const char* buffer = t.data();
    vqerr::Status status;
    {
      RefuseAllocations refuse;
      operation(t, status);
    }
    EXPECT_EQ(str(t), "abc");
    EXPECT_EQ(t.data(), buffer);
    EXPECT_EQ(t.capacity(), 127u);
    expectMemoryFullReport(status);
  }

  // Without any buffer yet.
  Text fresh;
  vqerr::Status status;
  // This refusal lasts to the end of the test, so no allocation may follow it.
  RefuseAllocations refuse;
  fresh.assignCString("abc", status);
  EXPECT_EQ(fresh.data(), nullptr);
  EXPECT_EQ(fresh.size(), 0u);
  expectMemoryFullReport(status);
}

// ---- character vector ----

std::string bytes(const Bytes& v) { return std::string(v.data(), v.size()); }

// The cursors count from 10 to 10 + copies and each step yields c, so the range stands for copies
// repetitions of c. Only the difference between the counts matters.
void insertCopies(Bytes& v, uint64_t index, uint64_t copies, char c, vqerr::Status& status) {
  vqhtl::CountingCursor first{10, &c};
  const vqhtl::CountingCursor last{10 + copies, &c};
  v.insert(index, first, last, status);
}

TEST(CharacterVector, InsertGrowth) {
  struct Case {
    uint64_t initial;  // 'a' copies inserted first
    uint64_t index;
    uint64_t copies;
    uint64_t expectedCapacity;
    const char* expected;
  };
  // The vector starts at capacity 8, or at exactly the size if more, then grows to the larger of
  // the need and 1.5 times the capacity. For example, 10 + 1 = 11 needed against 15 gives 15; 10 +
  // 6 = 16 needed against 15 gives 16.
  const Case cases[] = {
      {0, 0, 5, 8, "xxxxx"},
      {10, 10, 1, 15, "aaaaaaaaaax"},
      {10, 3, 6, 16, "aaaxxxxxxaaaaaaa"},  // the needed size beats 15
      {5, 2, 3, 8, "aaxxxaaa"},           // fits in capacity 8: moved in place
      {5, 0, 0, 8, "aaaaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.initial << " then " << c.copies << " at " << c.index);
    Bytes v;
    vqerr::Status status;
    if (c.initial > 0) insertCopies(v, 0, c.initial, 'a', status);
    // For example, 10 initial copies give capacity 10, 5 give 8, and none give 0.
    ASSERT_EQ(v.capacity(), c.initial > 8 ? c.initial : 8 * (c.initial > 0));
    const char* storage = v.data();
    insertCopies(v, c.index, c.copies, 'x', status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(v.capacity(), c.expectedCapacity);
    EXPECT_EQ(bytes(v), c.expected);
    // The storage must stay the same only when the insert fit into an existing 8-element buffer.
    if (c.expectedCapacity == 8 && c.initial > 0) {
      EXPECT_EQ(v.data(), storage);
    }
  }
}

TEST(CharacterVector, InsertAdvancesTheFirstCursor) {
  Bytes v;
  vqerr::Status status;
  const char c = '#';
  vqhtl::CountingCursor first{3, &c};
  const vqhtl::CountingCursor last{7, &c};
  v.insert(0, first, last, status);
  // first is advanced in place up to last's count of 7, after 7 - 3 = 4 copies.
  EXPECT_EQ(first.count, 7u);
  EXPECT_EQ(bytes(v), "####");
}

TEST(CharacterVector, FailuresLeaveTheVectorUnchanged) {
  Bytes v;
  vqerr::Status setup;
  insertCopies(v, 0, 8, 'a', setup);
  const char* storage = v.data();

  {
    vqerr::Status status;
    RefuseAllocations refuse;
    insertCopies(v, 4, 1, 'x', status);
    expectMemoryFullReport(status);
  }
  {
    vqerr::Status status;
    status.code = -52003;
    insertCopies(v, 4, 1, 'x', status);
    EXPECT_EQ(status.code, -52003);
    EXPECT_EQ(status.json, nullptr);
  }
  {
    vqerr::Status status;
    // Index 9 lies past the 8 elements: nothing is inserted and no error is reported.
    insertCopies(v, 9, 1, 'x', status);  // beyond the end
    EXPECT_EQ(status.code, 0);
  }
  {
    vqerr::Status status;
    const char c = 'x';
    vqhtl::CountingCursor first{5, &c};
    const vqhtl::CountingCursor last{4, &c};  // before the first
    v.insert(4, first, last, status);
    // A last cursor that comes before first is reported as memory-full, and first is not advanced.
    expectMemoryFullReport(status);
    EXPECT_EQ(first.count, 5u);
  }
  EXPECT_EQ(bytes(v), "aaaaaaaa");
  EXPECT_EQ(v.data(), storage);
  EXPECT_EQ(v.capacity(), 8u);
}

// ---- UTF-8 ----

// The bytes in a heap block of exactly their size, so that the sanitizer
// build catches any read past the end.
std::unique_ptr<char[]> exactly(const std::vector<uint8_t>& b) {
  auto block = std::make_unique<char[]>(b.size());
  std::memcpy(block.get(), b.data(), b.size());
  return block;
}

TEST(Utf8, CheckedDecoding) {
  struct Case {
    std::vector<uint8_t> input;
    int expected;
    uint32_t codePoint;
    long advance;
  };
  // Return codes: 0 decoded; 1 cut short by the end; 2 a byte that cannot start a sequence; 3 a
  // following byte that is not a continuation; 4 an overlong form; 5 a surrogate or a value above
  // 0x10FFFF.
  const Case cases[] = {
      {{0x41}, 0, 0x41, 1},
      {{0xC3, 0xA9}, 0, 0xE9, 2},
      {{0xE2, 0x82, 0xAC}, 0, 0x20AC, 3},
      {{0xF0, 0x9F, 0x98, 0x80}, 0, 0x1F600, 4},
      {{0xF4, 0x8F, 0xBF, 0xBF}, 0, 0x10FFFF, 4},
      {{0xC3}, 1, 0, 0},
      {{0xF0, 0x9F, 0x98}, 1, 0, 0},
      {{0xC3, 0x41}, 3, 0, 0},
      {{0xE2, 0x82, 0x41}, 3, 0, 0},
      {{0xC0, 0x80}, 4, 0, 0},
      {{0xE0, 0x9F, 0xBF}, 4, 0, 0},
      {{0xF0, 0x8F, 0xBF, 0xBF}, 4, 0, 0},
      {{0xED, 0xA0, 0x80}, 5, 0, 0},
      {{0xF4, 0x90, 0x80, 0x80}, 5, 0, 0},
      {{0x80}, 2, 0, 0},
      {{0xBF}, 2, 0, 0},
      {{0xF8}, 2, 0, 0},
      {{0xFF}, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first byte " << std::hex << int(c.input[0]) << ", " << c.input.size()
                                    << " bytes");
    const auto block = exactly(c.input);
    const char* cursor = block.get();
    // A sentinel value: on any failure the code point must be left untouched and the cursor must
    // not move.
    uint32_t codePoint = 0xDEAD;
    EXPECT_EQ(vqhtl::decodeUtf8Checked(&cursor, block.get() + c.input.size(), &codePoint), c.expected);
    EXPECT_EQ(cursor - block.get(), c.advance);
    EXPECT_EQ(codePoint, c.expected == 0 ? c.codePoint : 0xDEADu);
  }
}

TEST(Utf8, CheckedDecodingReadsTheLeadByteAtTheEnd) {
  // The lead byte is tested before the end: an invalid lead right at the end
  // is reported as such, a terminating NUL there as no input.
  const char text[] = "\x80";
  const char* cursor = text;
  uint32_t codePoint = 0;
  EXPECT_EQ(vqhtl::decodeUtf8Checked(&cursor, text, &codePoint), vqhtl::kUtf8InvalidLead);
  EXPECT_EQ(cursor, text);
  const char nul[] = "";
  cursor = nul;
  // Each array holds its terminator, so reading the byte at the end stays within it.
  EXPECT_EQ(vqhtl::decodeUtf8Checked(&cursor, nul, &codePoint), vqhtl::kUtf8Truncated);
}

TEST(Utf8, UncheckedDecoding) {
  struct Case {
    std::string input;  // NUL-terminated
    uint32_t codePoint;
    long advance;
  };
  // Only the lead byte sets the length; the low 6 bits of each following byte are taken unchecked.
  // For example, 0xC3 0x41 gives (0x03 << 6) | 0x01 = 0xC1. A byte that cannot start a sequence is
  // returned as its own value.
  const Case cases[] = {
      {"A", 0x41, 1},
      {"\x80", 0x80, 1},
      {"\xF8", 0xF8, 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC3\x41", 0xC1, 2},        // continuation bytes are not tested
      {"\xE2\x82", 0x2080, 3},      // the terminator counts as the third byte
      {"\xF0\x41\x41\x41", 0x1041, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first byte " << std::hex << (int(c.input[0]) & 0xFF));
    std::vector<uint8_t> withNul(c.input.begin(), c.input.end());
    withNul.push_back(0);
    const auto block = exactly(withNul);
    const char* cursor = block.get();
    EXPECT_EQ(vqhtl::decodeUtf8(&cursor), c.codePoint);
    EXPECT_EQ(cursor - block.get(), c.advance);
  }
}

TEST(Utf8, BoundedDecodingStopsAtTheEnd) {
  struct Case {
    std::vector<uint8_t> input;
    uint32_t codePoint;
    long advance;
  };
  // A missing trailing byte counts as zero. For example, 0xE2 0x82 gives (0x2 << 12) | (0x02 << 6)
  // = 0x2080 and advances only 2 bytes.
  const Case cases[] = {
      {{0xE2, 0x82, 0xAC}, 0x20AC, 3},
      {{0xE2, 0x82}, 0x2080, 2},
      {{0xF0}, 0, 1},
      {{0xC3, 0x00}, 0xC0, 2},  // within the range a NUL is just a byte
      {{0x80}, 0x80, 1},
  };
  for (const Case& c : cases) {
    const auto block = exactly(c.input);
    const char* cursor = block.get();
    EXPECT_EQ(vqhtl::decodeUtf8(&cursor, block.get() + c.input.size()), c.codePoint);
    EXPECT_EQ(cursor - block.get(), c.advance);
  }
  const char text[] = "x";
  const char* cursor = text + 1;
  // At the end the result is 0 and the cursor stays put.
  EXPECT_EQ(vqhtl::decodeUtf8(&cursor, text + 1), 0u);
  EXPECT_EQ(cursor, text + 1);
}

TEST(Utf8, ValidateThenConvert) {
  const std::string text = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!";
  const char* end = text.data() + text.size();
  const char* cursor = text.data();
  uint32_t codePoint = 0;
  while (cursor < end) {
    // The whole text is validated first, because the unchecked decoder below trusts its input.
    ASSERT_EQ(vqhtl::decodeUtf8Checked(&cursor, end, &codePoint), 0);
  }
  std::vector<uint32_t> decoded;
  cursor = text.data();
  while (cursor < end) decoded.push_back(vqhtl::decodeUtf8(&cursor));
  EXPECT_EQ(decoded, (std::vector<uint32_t>{'c', 'a', 'f', 0xE9, ' ', 0x20AC, ' ', 0x1F600, '!'}));
}

}  // namespace
