/*
 * Platform-layer memory calls that never throw: each allocation returns null without trying when
 * the status already holds an error, and records the memory-full code on failure. Each allocator
 * must be released by its own counterpart. stringAppend copies into a fixed-size buffer and keeps
 * the result terminated.
 */
#include "status/vqapal/memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace sdihal::nVQAPAL000 {
namespace {

// memoryAllocate belongs to the library's own units and reports as such.
constexpr const char* kLibraryComponent = "vq8217hal";

static_assert(sizeof(size_t) == sizeof(uint64_t), "sizes pass to the allocator unnarrowed");

}  // namespace

void* allocate(uint64_t size, nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) return nullptr;
  void* pointer = ::operator new(size, std::nothrow);
  if (pointer == nullptr) VQ_SET_STATUS(status, nVQAPALS100::tStatus::kMemoryFull);
  return pointer;
}

void* allocateArray(uint64_t size, nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) return nullptr;
  void* pointer = ::operator new[](size, std::nothrow);
  if (pointer == nullptr) VQ_SET_STATUS(status, nVQAPALS100::tStatus::kMemoryFull);
  return pointer;
}

void deallocate(void* pointer) noexcept { ::operator delete(pointer); }

void deallocateArray(void* pointer) noexcept { ::operator delete[](pointer); }

void* memoryAllocate(uint64_t size, nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) return nullptr;
  // A 1-byte request keeps a successful result non-null, so a null result means only failure.
  if (size == 0) size = 1;
  void* pointer = std::malloc(size);
  if (pointer == nullptr) status.setCode(nVQAPALS100::tStatus::kMemoryFull, kLibraryComponent, __FILE__, __LINE__);
  return pointer;
}

void memoryFree(void* pointer) noexcept { std::free(pointer); }

char* stringAppend(char* buffer, const char* text, uint64_t size) noexcept {
  if (buffer == nullptr || text == nullptr || size == 0) return nullptr;
  const void* terminator = std::memchr(buffer, '\0', size);
  if (terminator == nullptr) return nullptr;
  const uint64_t position = static_cast<uint64_t>(static_cast<const char*>(terminator) - buffer);
  // memchr found the terminator below size, so this cannot underflow: size 8 and a 5-character
  // string give room 2.
  const uint64_t room = size - position - 1;
  if (room == 0) return nullptr;
  char* at = buffer + position;
  // strnlen caps the copy at room: with room 2, text "abc" copies "ab" and the terminator goes to
  // buffer[7].
  const size_t count = strnlen(text, room);
  if (count == 0) return nullptr;  // an empty text appends nothing
  std::memcpy(at, text, count);
  at[count] = '\0';
  return at;
}

}  // namespace sdihal::nVQAPAL000
