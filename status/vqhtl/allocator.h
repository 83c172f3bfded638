// Allocation of the status-checked text buffers and vectors: non-throwing,
// with the memory-full report that every failing operation makes.
#pragma once
#include <cstdint>

#include "status/errors/Status.h"

namespace vqhtl {

// Test seam: when set, every allocation of the buffers asks it first and is
// refused (as if memory were exhausted) when it answers false. Null in
// production; tests set it around the case they check and clear it after.
using AllocationGate = bool (*)(uint64_t bytes) noexcept;
extern AllocationGate allocationGate;

namespace detail {

// Non-throwing allocation of bytes (> 0); null on failure or when refused.
void* allocate(uint64_t bytes) noexcept;
void release(void* pointer) noexcept;

// The site every memory-full report names.
extern const vqerr::ErrorLocation kMemoryFullLocation;
// Sets -52000 with that site (an error already held is kept).
void reportMemoryFull(vqerr::Status& status) noexcept;

}  // namespace detail
}  // namespace vqhtl
