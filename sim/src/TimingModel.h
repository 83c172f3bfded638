// Triggers, data path, timer and companion settings of each simulated device
// (groups 0x59, 0x46, 0x54, 0x5B; see include/vqsim_timing.h).
#pragma once
#include <span>

#include "sim/src/FpgaModel.h"

namespace vqsim {

std::span<const tNamedHandler> timingHandlers() noexcept;

// Back to the fresh state (vqsim_reset).
void resetTiming() noexcept;

}  // namespace vqsim
