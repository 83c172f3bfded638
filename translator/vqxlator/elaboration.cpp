/*
 * Writes JSON elaboration members into a status. An ObjectWriter opens a named object at the
 * status's cursor, then appends string or int32 members through a grower bound to that status.
 * addErrnoItems uses it to report an errno value with its system text.
 */
#include "translator/vqxlator/elaboration.h"

#include <cstring>

namespace vqxlator {

namespace {

// strerror_r comes in two flavours; both end up as a text or null.
[[maybe_unused]] const char* errorText(int result, const char* buffer) noexcept {
  // The XSI strerror_r returns 0 and fills the buffer, while the GNU version returns the text
  // itself. Overload resolution picks the matching overload at compile time.
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* errorText(const char* result, const char*) noexcept { return result; }

}  // namespace

ObjectWriter::ObjectWriter(vqerr::Status& status, const char* objectName) noexcept
    : cursor_(nullptr), grower_(vqerr::statusGrower(status)) {
  cursor_ = jsontext::addObject(status.jsonCursor(2), objectName, grower_);
}

ObjectWriter& ObjectWriter::add(const char* name, const char* text) noexcept {
  // A null text is written as "".
  cursor_ = jsontext::addString(cursor_, name, text != nullptr ? text : "", grower_);
  return *this;
}

ObjectWriter& ObjectWriter::add(const char* name, int32_t value) noexcept {
  cursor_ = jsontext::addInt32(cursor_, name, value, grower_);
  return *this;
}

void addErrnoItems(vqerr::Status& status, int errnoValue) noexcept {
  char buffer[256] = {};
  // The buffer is zero-filled beforehand. If strerror_r fails, the "string" member is left out.
  const char* text = errorText(strerror_r(errnoValue, buffer, sizeof buffer), buffer);
  ObjectWriter writer(status, "internal_error");
  writer.add("api", "errno").add("code", static_cast<int32_t>(errnoValue));
  if (text != nullptr) {
    writer.add("string", text);
  }
}

}  // namespace vqxlator
