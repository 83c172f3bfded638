/*
 * Checks device traits before they are used as divisors, copies and compares names in the fixed
 * 512-byte buffer, and orders map keys by case-insensitive UTF-8 comparison.
 */
#include "wgen/vqwgen/hwControl/HWRecords.h"

#include <cstring>

#include "status/errors/Exception.h"
#include "status/vqcheckname/utf8compare.h"
#include "wgen/vqwgen/vqwgen_errors.h"

namespace vqwgen {

// Only zero throws; the trait name is formatted into a 128-byte local buffer and added to the
// status as a comment.
uint64_t divisorTrait(uint64_t value, const char* name) {
  if (value == 0) {
    vqerr::throwCode(vqmxl::kErrorSoftwareFault, VQERR_LOCATION_OF(vqmxl::kErrorSoftwareFault, kEngineComponent),
                     [&](vqerr::Status& status) {
                       char text[128];
                       vqerr::formatWith(text, sizeof text, "the device reported a zero generation trait: %s", name);
                       vqerr::translatorWriter(status).addComment(text);
                     });
  }
  return value;
}

void FixedCapacityString::assign(const char* chars, uint32_t length) noexcept {
  // memmove allows a source that overlaps chars_. A zero length skips the copy, so the null
  // pointer from assign(nullptr) is never read, and assigning chars_ to itself only resets the
  // terminator and length.
  if (length != 0 && chars != chars_) {
    std::memmove(chars_, chars, length);
  }
  // The terminator goes to chars_[length], which is why length must stay at most kCapacity - 1.
  chars_[length] = '\0';
  length_ = length;
}

void FixedCapacityString::assign(const char* text) noexcept {
  assign(text, text == nullptr ? 0u : static_cast<uint32_t>(std::strlen(text)));
}

bool FixedCapacityString::equals(const char* name) const noexcept {
  const char* end = name == nullptr ? nullptr : name + std::strlen(name);
  return vqcheckname::compareUtf8CaseInsensitive(chars_, chars_ + length_, name, end) == 0;
}

// Keys that compareUtf8CaseInsensitive treats as equal are equivalent here, so NameNumberMap keeps
// one entry for them and refuses a second insert.
bool Utf8CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const noexcept {
  return vqcheckname::compareUtf8CaseInsensitive(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()) < 0;
}

}  // namespace vqwgen
