// The data-path DSP blocks of each simulated device (groups 0x44, 0x45, 0x47,
// 0x48, 0x4A, 0x4B, 0x4D, 0x4F, 0x58; see include/vqsim_dsp.h) and the
// handler that answers their requests.
#pragma once
#include <span>
#include <vector>

#include "sim/src/FpgaModel.h"

namespace vqsim {

// One handler entry per request of the DSP groups.
const std::vector<tNamedHandler>& dspHandlers();

// Back to the fresh state (vqsim_reset).
void resetDsp() noexcept;

}  // namespace vqsim
