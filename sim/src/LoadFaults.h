// The simulated platform port's loader (libraries a test makes fail to load)
// and the stand-ins' resets (control API in include/vqsim_lib.h).
#pragma once

namespace vqsim {

// As dlopen and dlerror, except for libraries a test made fail.
void* loadLibrary(const char* path, int flags);
const char* loadError();
// vqsim_reset(): every library loads again.
void resetLoadFaults() noexcept;
// vqsim_reset(): the resets the stand-ins registered, run without any lock
// of the simulator held.
void runStandInResets() noexcept;

}  // namespace vqsim
