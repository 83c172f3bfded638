// What the handle table does with objects that open handles still keep when
// the library unloads or the process ends: every handle is refused from then
// on, and the objects stay as the host left them, except those of the kinds
// named here, whose objects run a thread of their own: they are let go of, so
// that no such thread outlives the library's code.
#pragma once
#include "status/errors/Handles.h"

namespace vqerr::boundary {

// Objects of this kind run a thread: let go of them at unload or exit.
void letGoOfAtUnload(HandleKind kind) noexcept;

}  // namespace vqerr::boundary
