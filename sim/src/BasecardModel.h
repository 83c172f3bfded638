// The base card of each simulated device (see include/vqsim_basecard.h) and
// the handlers of the base-card requests (group 0x40).
#pragma once
#include <span>

#include "sim/src/FpgaModel.h"

namespace vqsim {

std::span<const tNamedHandler> basecardHandlers() noexcept;

// Back to no state at all (vqsim_reset).
void resetBasecards() noexcept;

}  // namespace vqsim
