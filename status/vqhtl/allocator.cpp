/*
 * Backs buffer allocation with malloc and free, adds a process-wide gate that can refuse a
 * request, and fixes the one site that memory-full reports name.
 */
#include "status/vqhtl/allocator.h"

#include <cstddef>
#include <cstdlib>

#include "status/errors/codes.h"

namespace vqhtl {

AllocationGate allocationGate = nullptr;

namespace detail {

const vqerr::ErrorLocation kMemoryFullLocation{"vqhtl/err/Allocator", 32, "internal_sdi_hal24u",
                                               "vqapalerr_memoryFull"};

void* allocate(uint64_t bytes) noexcept {
  // Zero and sizes above PTRDIFF_MAX fail without reaching the gate or malloc.
  if (bytes == 0 || bytes > static_cast<uint64_t>(PTRDIFF_MAX)) {
    return nullptr;
  }
  if (allocationGate != nullptr && !allocationGate(bytes)) {
    return nullptr;
  }
  return std::malloc(static_cast<size_t>(bytes));
}

void release(void* pointer) noexcept { std::free(pointer); }

void reportMemoryFull(vqerr::Status& status) noexcept {
  status.setCodeWithLocation(vqerr::vqapalerr_memoryFull, &kMemoryFullLocation);
}

}  // namespace detail
}  // namespace vqhtl
