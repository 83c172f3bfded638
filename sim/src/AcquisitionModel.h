// The acquisition engine of each simulated device (see include/vqsim_acq.h)
// and the handlers of the acquisition requests that work on it.
#pragma once
#include <span>

#include "vqsim_acq.h"

#include "sim/src/FpgaModel.h"

namespace vqsim {

std::span<const tNamedHandler> acquisitionHandlers() noexcept;

// Back to the defaults on every device (vqsim_reset).
void resetAcquisition() noexcept;

// The FPGA stand-in's FIFO writer (null until it registered one).
vqsim_AcqFifoWriter acquisitionFifoWriter() noexcept;

}  // namespace vqsim
