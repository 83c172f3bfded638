// The writers of status/errors/jsontext.h that take a std::string, apart from
// it so that the many units that include jsontext.h (through the status and
// exception headers) do not parse <string> for them.
#pragma once
#include <string>

#include "status/errors/jsontext.h"

namespace jsontext {

// As addString, for the whole of text (NUL bytes too, written escaped).
char* addStdString(char* cursor, const char* name, const std::string& text, const Grower& grower) noexcept;
// As insertRaw, with growth: raw is written as it is, up to its first NUL.
char* addRaw(char* cursor, const char* name, const std::string& raw, const Grower& grower) noexcept;

}  // namespace jsontext
