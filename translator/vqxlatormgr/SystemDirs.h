// The folders that the translator's path variables stand for. The maker's
// fixed folders are reached through the platform port's system root.
#pragma once
#include "status/errors/Status.h"
#include "status/vqhtl/string.h"

namespace vqxlator {

// Each stores its folder in the text; with a status that already holds an
// error it does nothing. Allocation failures are reported in the status.

// The maker's shared directory: the text of "/etc/veltrac/share/share.dir"
// without leading white space and without trailing white space, NUL
// characters and slashes; "/usr/local/veltrac/share" when the file cannot
// be read.
void sharedDir(vqhtl::basic_string<char>& text, vqerr::Status& status) noexcept;
// The multiarch library folder, "/usr/lib/x86_64-linux-gnu".
void multiarchLibDir(vqhtl::basic_string<char>& text, vqerr::Status& status) noexcept;
// The maker's common application-data folder, "/var/local/veltrac".
void commonAppDataDir(vqhtl::basic_string<char>& text, vqerr::Status& status) noexcept;
// The value of TMPDIR when it is set (even empty), else "/tmp".
void tempDir(vqhtl::basic_string<char>& text, vqerr::Status& status) noexcept;

}  // namespace vqxlator
