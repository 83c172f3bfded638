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
// holds an error the variables left expand to nothing. The text is scanned
// again from its start after each replacement, so a "$name/" in a value is
// expanded too; a variable whose value leads back to itself is -52005 "path
// variable refers to itself".
void expandPath(const char* path, vqhtl::basic_string<char>& expanded, vqerr::Status& status) noexcept;

}  // namespace vqxlator
