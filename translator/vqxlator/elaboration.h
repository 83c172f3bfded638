// Elaboration members that the translator adds to a status after its code
// was taken: a named object with text and number members, and the
// "internal_error" object of an operating-system failure.
#pragma once
#include <cstdint>

#include "status/errors/Status.h"
#include "status/errors/jsontext.h"

namespace vqxlator {

inline constexpr const char* kComponent = "vq8217hal";

// Appends members to one object of the status's root object. A writer whose
// text could not grow adds nothing more.
class ObjectWriter {
 public:
  ObjectWriter(vqerr::Status& status, const char* objectName) noexcept;
  ObjectWriter& add(const char* name, const char* text) noexcept;
  ObjectWriter& add(const char* name, int32_t value) noexcept;

 private:
  char* cursor_;
  jsontext::Grower grower_;
};

// "internal_error": {"api": "errno", "code": errnoValue, "string": its text}.
void addErrnoItems(vqerr::Status& status, int errnoValue) noexcept;

}  // namespace vqxlator
