// The library's end step and how its tear-down tells an unload from the
// process's end (see status/errors/HandlesAtUnload.h). Kept apart, without
// any standard header, for the unit that makes the end step.
#pragma once

namespace vqerr::boundary {

// Whether the library's tear-down runs because it is being unloaded (true
// where that cannot be told from a process's end): an object kept at exit
// for a host's later exit handlers still goes at an unload.
bool libraryUnloading() noexcept;

namespace detail {
// As at an unload: refuses every handle from now on; the objects of the
// kinds let go of at unload go with it, the others are kept as they are.
void refuseAllHandles() noexcept;
// As at the process's end: every handle stays served; what open handles
// keep stays reachable from the library's own memory to the end, and the
// library stays mapped to the end.
void keepServingAtExit() noexcept;
struct EndStep {
  ~EndStep() {
    if (libraryUnloading()) {
      refuseAllHandles();
    } else {
      keepServingAtExit();
    }
  }
};
}  // namespace detail

// The library's end step, made by the last unit that the library runs at
// load: tear-downs run in reverse order, so at an unload handles are refused
// before the first object built at load goes.
using EndStepOfLibrary = detail::EndStep;

}  // namespace vqerr::boundary
