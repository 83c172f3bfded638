/*
 * Throws a status exception with the given code and location, adding a non-null message as a
 * string under member at the JSON root.
 */
#include "acquisition/vqmrecacq/Errors.h"

#include "status/errors/jsontext.h"

namespace vqmrecacq {

void raise(int32_t code, const vqerr::ErrorLocation* location, const char* message, const char* member) {
  vqerr::throwCode(code, location, [&](vqerr::Status& status) {
    if (message != nullptr) {
      status.addStringGrowing(jsontext::rootCursor(status.json), member, message);
    }
  });
}

}  // namespace vqmrecacq
