/*
 * Implements Status: a code kept by a precedence rule (an error is never replaced, a warning only
 * by an error, success by any nonzero code) and a JSON text whose buffer is owned through the
 * record's reallocate callback. Every write first makes room through that callback. setCode resets
 * the text to "{}" when it takes a code, so the setters and merges write text only after the code
 * was taken, while assign ignores precedence.
 */
#include "status/errors/Status.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "status/errors/jsontext.h"

namespace vqerr {

namespace {
// Smallest buffer defaultReallocate hands out: requests up to 512 bytes get 512, and larger ones
// get the next power of two.
constexpr uint32_t kMinimumBuffer = 512;
constexpr uint32_t kLargestRequest = 0x7FFFFFFF;
// Two below kLargestRequest, so a length n plus its 2 extra bytes is still a request that can be
// served and never wraps uint32.
constexpr uint32_t kLargestText = 0x7FFFFFFD;

jsontext::Grower growerOf(Status* status) noexcept { return statusGrower(*status); }
}  // namespace

Status::~Status() { releaseJson(); }

void Status::releaseJson() noexcept {
  if (json != nullptr) {
    if (reallocate != nullptr) {
      reallocate(record(), 0);
    }
    json = nullptr;
    capacity = 0;
  }
}

// Reached through the C record's type, so the record is cast back to the Status whose layout it
// shares. Zero frees the buffer, a request within capacity keeps it, and a larger request moves
// the text, or "{}" when there is none, into a fresh buffer.
bool Status::defaultReallocate(vq8217hal_Status* record, uint32_t n) {
  Status* status = reinterpret_cast<Status*>(record);
  if (n == 0) {
    std::free(status->json);
    status->json = nullptr;
    status->capacity = 0;
    return true;
  }
  if (n <= status->capacity) {
    return true;
  }
  if (n > kLargestRequest) {
    return false;
  }
  // For example, n = 600 gives 1024 and n = 300 gives 512; the bound above keeps bit_ceil at most
  // 2^31, which fits uint32.
  const uint32_t size = n <= kMinimumBuffer ? kMinimumBuffer : std::bit_ceil(n);
  char* buffer = static_cast<char*>(std::malloc(size));
  if (buffer == nullptr) {
    return false;
  }
  jsontext::initBuffer(buffer, size, status->json != nullptr ? status->json : "{}");
  std::free(status->json);
  status->json = buffer;
  status->capacity = size;
  return true;
}

bool Status::setCode(int32_t newCode) noexcept {
  if (!takesPrecedence(code, newCode)) {
    return false;
  }
  code = newCode;
  if (json != nullptr) {
    jsontext::initBuffer(json, capacity, "{}");
  }
  return true;
}

char* Status::setJson(const char* text) noexcept {
  // A null text writes "{}"; otherwise the text's length plus 2 is counted in 64 bits, so the sum
  // cannot wrap before the bound check.
  uint64_t needed = 4;
  if (text != nullptr) {
    const size_t length = std::strlen(text);
    if (length > kLargestText) {
      return nullptr;
    }
    needed = length + 2;
  }
  if (capacity < needed && (reallocate == nullptr || !reallocate(record(), static_cast<uint32_t>(needed)))) {
    return nullptr;
  }
  if (json == nullptr) {
    return nullptr;
  }
  // When the text is this buffer's own, initBuffer gets null instead of the buffer as its own
  // source.
  if (text == json) {
    return jsontext::initBuffer(json, capacity, nullptr);
  }
  return jsontext::initBuffer(json, capacity, text != nullptr ? text : "{}");
}

char* Status::jsonCursor(uint32_t n) noexcept {
  if (n > kLargestText) {
    return nullptr;
  }
  if (capacity < n + 2 && (reallocate == nullptr || !reallocate(record(), n + 2))) {
    return nullptr;
  }
  return json != nullptr ? jsontext::rootCursor(json) : nullptr;
}

char* Status::growJson(char* cursor) noexcept {
  if (json == nullptr || cursor == nullptr) {
    return nullptr;
  }
  const ptrdiff_t offset = cursor - json;
  const uint32_t before = capacity;
  // Example: a capacity of 512 requests 1020, jsonCursor asks for 1022 bytes, and
  // defaultReallocate gives 1024, which doubles the buffer.
  const uint32_t request = 2u * capacity - 4u;  // wraps past 2^31: growth then fails
  if (jsonCursor(request) == nullptr) {
    return nullptr;
  }
  // A host's callback that agrees without enlarging the buffer has not grown
  // it: retrying in the same room would never end.
  if (capacity <= before) {
    return nullptr;
  }
  return json + offset;
}

char* growStatusJson(char* cursor, void* status) noexcept { return static_cast<Status*>(status)->growJson(cursor); }

const char* statusJsonEnd(const void* context) noexcept {
  const auto* status = static_cast<const Status*>(context);
  return status->json != nullptr && status->capacity != 0 ? status->json + status->capacity - 1 : nullptr;
}

jsontext::Grower statusGrower(Status& status) noexcept {
  // The library's own callback lays out every buffer with the sentinel in its
  // last byte. A host's callback lays out its own: there the sentinel is
  // looked for by the walk, which stops at the last byte the host states.
  if (status.reallocate == &Status::defaultReallocate) {
    return jsontext::Grower{&growStatusJson, &status, &statusJsonEnd, nullptr};
  }
  return jsontext::Grower{&growStatusJson, &status, nullptr, &statusJsonEnd};
}

char* Status::addStringGrowing(char* cursor, const char* name, const char* value) noexcept {
  return jsontext::addString(cursor, name, value, growerOf(this));
}

char* Status::addLocation(char* cursor, const ErrorLocation* location) noexcept {
  if (cursor == nullptr || location == nullptr) {
    return nullptr;
  }
  const jsontext::Grower grower = growerOf(this);
  cursor = jsontext::addString(cursor, "file", location->file, grower);
  cursor = jsontext::addInt32(cursor, "line", location->line, grower);
  if (location->component != nullptr) {
    cursor = jsontext::addString(cursor, "component", location->component, grower);
  }
  return cursor;
}

// Returns whether the code was taken; ok stays true when it was not, and turns false when the
// reset text or its location members could not be written in full.
bool Status::setCodeWithLocation(int32_t newCode, const ErrorLocation* location, bool* ok) noexcept {
  if (ok != nullptr) {
    *ok = true;
  }
  if (!setCode(newCode)) {
    return false;
  }
  char* cursor = setJson(nullptr);
  if (cursor != nullptr && location != nullptr) {
    cursor = jsontext::addString(cursor, "error_constant", location->errorConstant, growerOf(this));
    cursor = addLocation(cursor, location);
  }
  if (cursor == nullptr && ok != nullptr) {
    *ok = false;
  }
  return true;
}

bool Status::setCodeToElaborate(int32_t newCode, const ErrorLocation* location) noexcept {
  return setCodeWithLocation(newCode, location);
}

bool Status::merge(const Status& other, bool* ok) noexcept {
  const bool changed = setCode(other.code);
  if (ok != nullptr) {
    *ok = true;
  }
  // Text is copied only when the code was taken; when other has none, the "{}" left by setCode
  // stays.
  if (changed && other.json != nullptr && setJson(other.json) == nullptr && ok != nullptr) {
    *ok = false;
  }
  return changed;
}

bool Status::mergeMove(Status& other, bool* ok) noexcept {
  const bool changed = setCode(other.code);
  if (ok != nullptr) {
    *ok = true;
  }
  if (!changed) {
    return false;
  }
  // With the same callback the buffer is taken over, because that callback will later free it, and
  // other is left without text; a different callback gets a copy instead.
  if (reallocate == other.reallocate) {
    releaseJson();
    capacity = other.capacity;
    json = other.json;
    if (other.json != nullptr) {
      other.capacity = 0;
      other.json = nullptr;
    }
  } else if (setJson(other.json) == nullptr && ok != nullptr) {
    *ok = false;
  }
  return true;
}

// Code and text are copied whatever their precedence; a failed text copy leaves the code as it
// was.
bool Status::assign(const Status& other) noexcept {
  if (&other == this) {
    return true;
  }
  if (other.json == nullptr) {
    releaseJson();
    code = other.code;
    return true;
  }
  if (setJson(other.json) == nullptr) {
    return false;
  }
  code = other.code;
  return true;
}

}  // namespace vqerr
