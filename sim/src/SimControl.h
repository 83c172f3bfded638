// The control API's own state beside the simulator's: the stand-in
// libraries' registry. vqsim_reset() brings both back.
#pragma once

namespace vqsim {

void resetLibraries() noexcept;
void resetSelfCal() noexcept;

}  // namespace vqsim
