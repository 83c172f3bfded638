// What the handle table does with objects that open handles still keep when
// the library unloads or the process ends: every handle is refused from then
// on, and the objects stay as the host left them. At an unload, those of the
// kinds named here, whose objects run a thread of their own, are let go of
// instead, so that no such thread outlives the library's code. At exit they
// stay as well, their threads running on until the process ends (the library
// then stays mapped to the end, also when a later exit handler unloads it).
#pragma once
#include "status/errors/Handles.h"

namespace vqerr::boundary {

// Objects of this kind run a thread: let go of them at unload (not at exit).
void letGoOfAtUnload(HandleKind kind) noexcept;

// Whether the library's tear-down runs because it is being unloaded (true
// where that cannot be told from a process's end): an object kept at exit
// for a host's later exit handlers still goes at an unload.
bool libraryUnloading() noexcept;

namespace detail {
// Refuses every handle from now on (as at unload or exit); at an unload the
// objects of the kinds above are let go of with it.
void refuseAllHandles() noexcept;
struct RefusalStep {
  ~RefusalStep() { refuseAllHandles(); }
};
}  // namespace detail

// The library's refusal step, made by the last unit that the library runs
// at load: tear-downs run in reverse order, so handles are refused before the
// first object built at load goes, and never before an exit handler that a
// host registered after the load.
using RefusalAtLibraryEnd = detail::RefusalStep;

}  // namespace vqerr::boundary
