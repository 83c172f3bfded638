// The RF platform of each simulated device (see include/vqsim_rfplat.h) and
// the handlers of the RF platform requests that work on it; failing writes
// of stored files.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <span>

#include "sim/src/FpgaModel.h"

namespace vqsim {

// The RF platform requests whose answers come from the model.
std::span<const tNamedHandler> rfPlatformHandlers() noexcept;

// Back to the defaults on every device (vqsim_reset).
void resetRfPlatforms() noexcept;

// A write through the port to a descriptor that is no simulated device file:
// true when an injected fault decides its outcome, which is then in result
// (with errno set on failure).
bool takeFileWriteFault(int fd, const void* data, size_t size, ssize_t& result) noexcept;

// No fault pending (vqsim_reset).
void resetFileWriteFaults() noexcept;

}  // namespace vqsim
