// Status-checked memory of the platform layer: allocation never throws, and
// an allocation asked for under a status that already holds an error is not
// attempted.
#pragma once
#include <cstdint>

#include "status/vqapal/tStatus.h"

namespace sdihal::nVQAPAL000 {

// Non-throwing `new` of size bytes; null (and -52000 on failure).
void* allocate(uint64_t size, nVQAPALS100::tStatus& status) noexcept;
// Non-throwing `new[]` of size bytes; null (and -52000 on failure).
void* allocateArray(uint64_t size, nVQAPALS100::tStatus& status) noexcept;
// Releases a result of allocate (null is ignored).
void deallocate(void* pointer) noexcept;
// Releases a result of allocateArray (null is ignored).
void deallocateArray(void* pointer) noexcept;

// malloc of size bytes (0 counts as 1); null (and -52000 on failure).
void* memoryAllocate(uint64_t size, nVQAPALS100::tStatus& status) noexcept;
void memoryFree(void* pointer) noexcept;

// Appends text after the string in buffer, bounded so that the result stays
// terminated within size bytes. Returns where the text was appended, or null
// when nothing was (null arguments, no terminator within size bytes, no room
// left, or an empty text).
char* stringAppend(char* buffer, const char* text, uint64_t size) noexcept;

}  // namespace sdihal::nVQAPAL000
