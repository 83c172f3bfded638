// Run-time library loading that fails into a vqerr::Status: code -52005 with
// an elaboration naming what was being loaded and the loader's own message.
#pragma once
#include "status/errors/Status.h"

// dlopen of path with flags (passed unchanged; callers use RTLD_NOW |
// RTLD_GLOBAL). Null without trying when the status holds an error; null and
// -52005 when the loader fails. A null status only loses the report.
void* vqdynlib_load(const char* path, int flags, vqerr::Status* status) noexcept;
// dlsym of name in handle, under the same rules.
void* vqdynlib_getSymbol(void* handle, const char* name, vqerr::Status* status) noexcept;
// dlclose of a handle that vqdynlib_load gave; its result. Reports nothing.
int vqdynlib_unload(void* handle) noexcept;
