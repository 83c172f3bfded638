// vqerr::Status: the status record of the component code, with its JSON
// elaboration built in place (see jsontext.h), and the static error-location
// records that raising sites pass with a code.
#pragma once
#include <cstdint>

#include "status/errors/codes.h"
#include "status/errors/jsontext.h"
#include "vq8217hal_status.h"

namespace nVQAPALS100 {
class tStatus;
}

namespace vqerr {

struct ErrorLocation {
  const char* file;
  int32_t line;
  const char* component;  // null when the site names none
  const char* errorConstant;
};

// The layout crosses the exported C functions that take a status pointer
// (vq8217hal_status.h declares the same record for C callers). The callback
// has the C record's own type: hosts, platform libraries and this library
// all call it through that one type, whoever put it there.
class Status {
 public:
  using Reallocate = bool (*)(vq8217hal_Status* status, uint32_t capacity);

  int32_t code = 0;
  uint32_t capacity = 0;
  Reallocate reallocate = &defaultReallocate;
  char* json = nullptr;

  Status() noexcept = default;
  ~Status();
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;

  bool isError() const noexcept { return code < 0; }
  bool isWarning() const noexcept { return code > 0; }
  // The JSON text, or the empty text when there is none.
  const char* text() const noexcept { return json ? json : ""; }

  // The library's own callback (malloc'd buffers).
  static bool defaultReallocate(vq8217hal_Status* status, uint32_t capacity);

  // The record as the C side sees it.
  vq8217hal_Status* record() noexcept { return reinterpret_cast<vq8217hal_Status*>(this); }

  bool setCode(int32_t newCode) noexcept;
  bool setCodeWithLocation(int32_t newCode, const ErrorLocation* location, bool* ok = nullptr) noexcept;
  // For raising sites that append further members: setCodeWithLocation, true
  // when the code was taken. The site then appends its members even when the
  // location could not be written in full (each append makes its own room).
  bool setCodeToElaborate(int32_t newCode, const ErrorLocation* location) noexcept;
  bool merge(const Status& other, bool* ok = nullptr) noexcept;
  bool mergeMove(Status& other, bool* ok = nullptr) noexcept;
  bool assign(const Status& other) noexcept;
  // Frees the text through the callback; the code stays.
  void releaseJson() noexcept;

  char* setJson(const char* text) noexcept;
  char* jsonCursor(uint32_t n) noexcept;
  char* growJson(char* cursor) noexcept;
  char* addStringGrowing(char* cursor, const char* name, const char* value) noexcept;
  char* addLocation(char* cursor, const ErrorLocation* location) noexcept;

  // Takes a platform record's code and appends its "file", "line" and
  // "component"; false when the text could not be written in full.
  static bool setFromApalStatus(const nVQAPALS100::tStatus& record, Status& status) noexcept;
};

// Grow function stored beside a status by elaboration writers; context is the Status.
char* growStatusJson(char* cursor, void* status) noexcept;
// The last byte of a status's text buffer, null without one; context is the Status.
const char* statusJsonEnd(const void* status) noexcept;
// The grower of a status's text: growJson, and the buffer's last byte: the
// sentinel itself for the library's own buffers, the bound of the walk to
// the sentinel for a host's.
jsontext::Grower statusGrower(Status& status) noexcept;

// True when the code would replace `current` under the precedence rule.
constexpr bool takesPrecedence(int64_t current, int64_t next) noexcept {
  if (current < 0) return false;
  if (current > 0) return next < 0;
  return next != 0;
}

}  // namespace vqerr

#ifndef VQ_COMPONENT_NAME
#define VQ_COMPONENT_NAME "vq8217hal"
#endif

// Address of a static error-location record for this site.
#define VQERR_LOCATION_OF(constantName, componentText)                                         \
  ([]() noexcept -> const ::vqerr::ErrorLocation* {                                           \
    static constexpr ::vqerr::ErrorLocation location_{__FILE__, __LINE__, componentText,      \
                                                      #constantName};                         \
    return &location_;                                                                        \
  }())
#define VQERR_LOCATION(constantName) VQERR_LOCATION_OF(constantName, VQ_COMPONENT_NAME)
