// Validation of user-chosen names. The first rule a name breaks sets its
// code in the status, with the offending detail in the translator section
// of the elaboration:
//   null name; empty name; a control or punctuation character other than
//   '-' and '_'; with spaces allowed a leading or trailing space, without
//   them any space; a leading underscore; more bytes than the maximum.
// Bytes of 0x80 and above (UTF-8 sequences) are allowed.
#pragma once
#include <cstdint>

#include "status/errors/Status.h"

namespace vqcheckname {

void checkName(const char* name, bool spacesAllowed, uint64_t maxLength, vqerr::Status& status) noexcept;

}  // namespace vqcheckname
