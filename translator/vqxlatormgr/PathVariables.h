// Path variables of translator paths: "$" followed by a variable name and a
// "/", as in "$_vqShared32Dir/errors".
#pragma once
#include <span>

#include "status/errors/Status.h"
#include "status/vqhtl/string.h"

namespace vqxlator {

using PathResolver = void (*)(vqhtl::basic_string<char>& value, vqerr::Status& status) noexcept;

struct PathVariable {
  const char* name;
  PathResolver resolve;
};

// "_vqShared32Dir", "_multiarchlibdir", "_vqSharedDir", "_commonAppDataDir"
// and "_tempDir", searched in this order.
std::span<const PathVariable> pathVariables() noexcept;

// The value of the first variable named exactly so; the empty text for a
// name that is in no entry.
void lookupVariable(const char* name, vqhtl::basic_string<char>& value, vqerr::Status& status) noexcept;

// The path with every "$name" replaced by the variable's value. A "$" with
// no "/" after it sets -52005 "plugin dll path invalid"; once the status
// holds an error the variables left expand to nothing. A value is inserted
// as it stands: a "$" in a value is never expanded, so expansion ends.
void expandPath(const char* path, vqhtl::basic_string<char>& expanded, vqerr::Status& status) noexcept;

}  // namespace vqxlator
