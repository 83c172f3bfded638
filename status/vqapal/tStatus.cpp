/*
 * Keeps the most significant code in a status record and, for full-size records only, the
 * component, file and line where it arose. setCode and merge both replace the code only when
 * vqerr::takesPrecedence allows it. A short record gets only its code. Every text field is copied
 * with a bound and always ends in a terminator.
 */
#include "status/vqapal/tStatus.h"

#include <cstring>

#include "status/errors/Status.h"

namespace nVQAPALS100 {

namespace {

// 49 + 2 + 49 = 100, which is kFileSize - 1. A 150-character path keeps characters 0 to 48, then
// "..", then its last 49 characters.
constexpr size_t kElidedHalf = 49;

void storeComponent(char (&field)[tStatus::kComponentSize], const char* text, size_t length) noexcept {
  const size_t n = length < tStatus::kComponentSize ? length : tStatus::kComponentSize;
  std::memcpy(field, text, n);
  std::memset(field + n, 0, tStatus::kComponentSize - n);
  // A 10-character name keeps only 9 characters; "vq8217hal" (9 characters) fits exactly.
  field[tStatus::kComponentSize - 1] = '\0';
}

// A path longer than the field keeps its first and last 49 characters around "..".
void storeFile(char (&field)[tStatus::kFileSize], const char* text, size_t length) noexcept {
  std::memset(field, 0, tStatus::kFileSize);
  if (length > tStatus::kFileSize - 1) {
    std::memcpy(field, text, kElidedHalf);
    std::memcpy(field + kElidedHalf, "..", 2);
    std::memcpy(field + kElidedHalf + 2, text + length - kElidedHalf, kElidedHalf);
  } else {
    std::memcpy(field, text, length);
  }
  field[tStatus::kFileSize - 1] = '\0';
}

}  // namespace

bool tStatus::setCode(int64_t newCode, const char* componentName, const char* fileName, uint64_t lineNumber) noexcept {
  if (!vqerr::takesPrecedence(code, newCode)) {
    return false;
  }
  code = newCode;
  // A short record stops here, holding only the new code.
  if (!isFull()) {
    return true;
  }
  const char* componentText = componentName != nullptr ? componentName : "";
  const char* fileText = fileName != nullptr ? fileName : "";
  storeComponent(component, componentText, strnlen(componentText, kComponentSize));
  storeFile(file, fileText, std::strlen(fileText));
  line = lineNumber;
  // A zero first word ends the extra list, and merge stops copying at that point.
  extra[0] = 0;
  return true;
}

bool tStatus::merge(const tStatus& other) noexcept {
  if (!vqerr::takesPrecedence(code, other.code)) {
    return false;
  }
  if (!other.isFull()) {
    // The other record holds no location, so only its code is taken, with an empty component and
    // file.
    return setCode(other.code, "", "", 0);
  }
  // The other record's fields are copied bounded: it may come from outside.
  code = other.code;
  if (!isFull()) {
    return true;
  }
  storeComponent(component, other.component, strnlen(other.component, kComponentSize));
  storeFile(file, other.file, strnlen(other.file, kFileSize));
  line = other.line;
  // Copies words up to and including the first zero, and at most 10 of them.
  for (size_t i = 0; i < kExtraWords; ++i) {
    extra[i] = other.extra[i];
    if (other.extra[i] == 0) {
      break;
    }
  }
  return true;
}

}  // namespace nVQAPALS100
