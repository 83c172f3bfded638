// The shared library is assembled from the component archives; this unit
// comes after all of them on the link line, so its initialiser is the last
// that runs at load and its tear-down the first that runs at unload or exit.
#include "status/errors/LibraryEnd.h"

namespace {

// At an unload, every handle is refused before any object built at load
// goes (the objects that run a thread are let go of with it). At the
// process's end, handles stay served: a host's exit handler registered
// before the load runs after this and may still call or close.
const vqerr::boundary::EndStepOfLibrary endStepOfLibrary;

}  // namespace
