// The generation engine of each simulated device (see include/vqsim_gen.h)
// and the handlers of the generation requests that work on it.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/src/FpgaModel.h"

namespace vqsim {

std::span<const tNamedHandler> sequencerHandlers() noexcept;

// Back to no state at all (vqsim_reset).
void resetSequencers() noexcept;

// What the sequencer of that device played since its last initiate, as
// int16 I/Q pairs (empty for a device it has not seen); for the acquisition
// model's loopback source.
std::vector<int16_t> playedSamples(const std::string& resourceName);

}  // namespace vqsim
