// The FPGA of each simulated device (see include/vqsim_fpga.h) and the
// handlers of the FPGA-access kit's requests that work on it.
#pragma once
#include <span>

#include "sim/src/Simulator.h"

namespace vqsim {

struct tNamedHandler {
  const char* interfaceName;
  const char* name;
  tHandler handler;
};

// The kit's requests whose answers come from the FPGA model.
std::span<const tNamedHandler> fpgaHandlers() noexcept;

// Back to no FPGA state at all (vqsim_reset).
void resetFpgas() noexcept;

}  // namespace vqsim
