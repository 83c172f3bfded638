// The DMA engine of each simulated FPGA (see include/vqsim_dma.h) and the
// handlers of the FPGA-access kit's FIFO requests that work on it.
#pragma once
#include <span>

#include "sim/src/FpgaModel.h"

namespace vqsim {

// The kit's FIFO requests whose answers come from the DMA engine.
std::span<const tNamedHandler> dmaHandlers() noexcept;

// Forgets every declared FIFO (vqsim_reset); waits in progress end with -50405.
void resetDma() noexcept;

}  // namespace vqsim
