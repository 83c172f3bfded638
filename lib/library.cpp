// The shared library is assembled from the component archives; this unit
// comes after all of them on the link line, so its initialiser is the last
// that runs at load and its tear-down the first that runs at unload or exit.
#include "status/errors/HandlesAtUnload.h"

namespace {

// Every handle is refused before any object built at load goes (at an
// unload, the objects that run a thread are let go of with it).
const vqerr::boundary::RefusalAtLibraryEnd refusalAtLibraryEnd;

}  // namespace
