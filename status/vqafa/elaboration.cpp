/*
 * Builds the JSON elaborations attached to a vqerr::Status: an errno member with its code and
 * system text, and a time-out member. The setters add a member only when setCodeToElaborate
 * reports that the code took effect.
 */
#include "status/vqafa/elaboration.h"

#include <cstring>

#include "status/errors/codes.h"
#include "status/errors/jsontext.h"

namespace vqafa::detail {
namespace {

// strerror_r comes in two flavours; both end up as a text or null.
[[maybe_unused]] const char* errorText(int result, const char* buffer) noexcept {
  // The XSI strerror_r returns 0 on success with the text in buffer; any other result means there
  // is no text.
  return result == 0 ? buffer : nullptr;
}
// The GNU strerror_r returns the text itself, which may lie outside buffer.
[[maybe_unused]] const char* errorText(const char* result, const char*) noexcept { return result; }

}  // namespace

void addErrnoElaboration(vqerr::Status& status, int errnoValue) noexcept {
  char buffer[256] = {};
  const char* text = errorText(strerror_r(errnoValue, buffer, sizeof buffer), buffer);
  const jsontext::Grower grower = vqerr::statusGrower(status);
  char* cursor = jsontext::addObject(status.jsonCursor(2), "internal_error", grower);
  cursor = jsontext::addString(cursor, "api", "errno", grower);
  cursor = jsontext::addInt32(cursor, "code", errnoValue, grower);
  // A missing or empty text leaves out the string member, so the object holds only api and code.
  if (text != nullptr && *text != '\0') cursor = jsontext::addString(cursor, "string", text, grower);
  jsontext::leaveObject(cursor);
}

void setOsFault(vqerr::Status& status, const vqerr::ErrorLocation* location, int errnoValue) noexcept {
  if (status.setCodeToElaborate(vqerr::vqapalerr_osFault, location)) addErrnoElaboration(status, errnoValue);
}

void setTimedOut(vqerr::Status& status, const vqerr::ErrorLocation* location, uint32_t milliseconds) noexcept {
  if (!status.setCodeToElaborate(vqerr::vqapalerr_operationTimedOut, location)) return;
  const jsontext::Grower grower = vqerr::statusGrower(status);
  char* cursor = jsontext::addObject(status.jsonCursor(2), "vqafa_debug", grower);
  cursor = jsontext::addUInt32(cursor, "requested_timeout_ms", milliseconds, grower);
  jsontext::leaveObject(cursor);
}

}  // namespace vqafa::detail
