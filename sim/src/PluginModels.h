// The PCI function behind the VISA plug-in's requests (group 0x85, see
// include/vqsim_pci.h) and the instruction-framework target behind the
// instruction requests (group 0x5A, see include/vqsim_ifw.h), one of each per
// simulated device, with the handlers that answer those requests from them.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>

#include "sim/src/FpgaModel.h"
#include "sim/src/RequestFields.h"
#include "sim/src/Simulator.h"

namespace vqsim {

std::span<const tNamedHandler> pciHandlers() noexcept;
std::span<const tNamedHandler> ifwHandlers() noexcept;

// Back to the fresh state (vqsim_reset).
void resetPciFunctions() noexcept;
void resetIfwTargets() noexcept;

// Kernel statuses the simulated driver answers with.
inline constexpr int32_t kDriverInvalidParameter = -52005;
inline constexpr int32_t kDriverNotInitialized = -52010;

}  // namespace vqsim
