// Status-explanation files: line-oriented files that map status codes to
// their descriptions, kept in folders with one sub-folder per language.
//
//   <?xml version="1.0" ...>
//   <vqdocument>
//   <vqerror code="-52000">
//   description lines
//   </vqerror>
//   <vqcomment> ... </vqcomment>
//   </vqdocument>
//
// Tags are matched at the start of a line, in any letter case. The code is
// read as "%i" reads an integer (decimal, 0x hexadecimal or 0 octal) and
// taken as a signed 32-bit value. A description is returned as the bytes
// found in the file, without its last line break.
#pragma once
#include <cstdint>

#include "status/errors/Status.h"
#include "status/vqhtl/string.h"

namespace vqxlator {

// "English", "French", "German", "Japanese", "Korean" or "ChineseS" for 0 to
// 5; any other number sets -52005 "invalid language" and gives "".
const char* languageFolderName(int32_t language, vqerr::Status& status) noexcept;

// The first entry of the file with the code; an empty description when
// there is none or the file is not a status-explanation file.
void findDescriptionInFile(const char* path, int32_t code, vqhtl::basic_string<char>& description,
                           vqerr::Status& status) noexcept;

// The "txt" and "err" files directly in the folder, in listing order, until
// one gives a description.
void findDescriptionInFolder(const char* folder, int32_t code, vqhtl::basic_string<char>& description,
                             vqerr::Status& status) noexcept;

// The language folder under the folder, then (when that folder exists and
// holds no description) the folder itself.
void findDescriptionInErrorsDir(const char* folder, int32_t code, int32_t language,
                                vqhtl::basic_string<char>& description, vqerr::Status& status) noexcept;

}  // namespace vqxlator
