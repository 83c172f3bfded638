#include "status/vqhtl/utf8.h"

namespace vqhtl {

namespace {

struct Lead {
  int length;     // bytes in the sequence, lead byte included
  uint32_t bits;  // the lead byte's payload
};

constexpr Lead classify(uint8_t a) noexcept {
  if ((a & 0xE0) == 0xC0) return {2, a & 0x1Fu};
  if ((a & 0xF0) == 0xE0) return {3, a & 0x0Fu};
  if ((a & 0xF8) == 0xF0) return {4, a & 0x07u};
  return {1, a};  // ASCII, a stray continuation byte, 11111xxx
}

// Assembles the sequence at p, stopping before `limit` or at a NUL when
// stopAtNul is set; missing continuation bytes contribute zero bits.
uint32_t assemble(const char*& p, const char* limit, bool stopAtNul) noexcept {
  const Lead lead = classify(static_cast<uint8_t>(*p));
  ++p;
  uint32_t codePoint = lead.bits;
  for (int i = 1; i < lead.length; ++i) {
    codePoint <<= 6;
    if (p == limit || (stopAtNul && *p == '\0')) {
      continue;
    }
    codePoint |= static_cast<uint8_t>(*p) & 0x3Fu;
    ++p;
  }
  return codePoint;
}

}  // namespace

uint32_t decodeUtf8(const char** cursor) noexcept { return assemble(*cursor, nullptr, false); }

uint32_t decodeUtf8(const char** cursor, const char* end) noexcept {
  if (*cursor >= end) {
    return 0;
  }
  return assemble(*cursor, end, false);
}

int decodeUtf8Checked(const char** cursor, const char* end, uint32_t* codePoint) noexcept {
  const char* p = *cursor;
  const auto a = static_cast<uint8_t>(*p);
  if ((a & 0xC0) == 0x80 || a >= 0xF8) {
    return kUtf8InvalidLead;
  }
  if (p >= end) {
    return kUtf8Truncated;
  }
  const Lead lead = classify(a);
  for (int i = 1; i < lead.length; ++i) {
    if (end - p <= i) {
      return kUtf8Truncated;
    }
    if ((static_cast<uint8_t>(p[i]) & 0xC0) != 0x80) {
      return kUtf8BadContinuation;
    }
  }
  const uint32_t value = assemble(p, end, false);
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return kUtf8OutOfRange;
  }
  static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[lead.length]) {
    return kUtf8Overlong;
  }
  if (codePoint != nullptr) {
    *codePoint = value;
  }
  *cursor = p;
  return kUtf8Ok;
}

}  // namespace vqhtl
