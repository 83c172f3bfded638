// The calibration-input DSP of each simulated device (group 0x49, see
// include/vqsim_calin.h) and the handlers of its requests.
#pragma once
#include <span>

#include "sim/src/FpgaModel.h"

namespace vqsim {

std::span<const tNamedHandler> calInHandlers() noexcept;

// Back to the defaults on every device (vqsim_reset).
void resetCalIn() noexcept;

}  // namespace vqsim
