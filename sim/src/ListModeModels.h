// The peer-to-peer endpoints (group 0x4E, see include/vqsim_p2p.h) and the
// list-mode engine (group 0x52, see include/vqsim_listmode.h) of each
// simulated device, with the handlers that answer those requests.
#pragma once
#include <span>

#include "sim/src/FpgaModel.h"

namespace vqsim {

std::span<const tNamedHandler> p2pHandlers() noexcept;
std::span<const tNamedHandler> listModeHandlers() noexcept;

// Back to no state at all (vqsim_reset).
void resetP2p() noexcept;
void resetListMode() noexcept;

}  // namespace vqsim
