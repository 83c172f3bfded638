// The RF and LO configuration of each simulated device (see
// include/vqsim_cfg.h) and the handlers of the requests that work on it.
#pragma once
#include <span>

#include "sim/src/FpgaModel.h"

namespace vqsim {

// The RF and LO configuration requests whose answers come from the model.
std::span<const tNamedHandler> rfConfigHandlers() noexcept;

// Back to no state at all (vqsim_reset).
void resetRfConfigs() noexcept;

}  // namespace vqsim
