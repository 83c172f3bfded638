// Trigger-clock synchronization of each simulated device (group 0x4C; see
// include/vqsim_krelsync.h) and the analysis library in the private root.
#pragma once
#include <span>
#include <string>

#include "sim/src/FpgaModel.h"

namespace vqsim {

std::span<const tNamedHandler> krelSyncHandlers() noexcept;

// Back to the fresh state (vqsim_reset).
void resetKrelSync() noexcept;

// Links the analysis library stand-in beside the simulator into the root's
// multiarch library folder; nothing when it was not built.
void publishAnalysisLibrary(const std::string& root) noexcept;

}  // namespace vqsim
