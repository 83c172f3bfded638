/*
 * Implements the growable array: the block holds one malloc'd storage area whose first 24 bytes
 * are the header, followed by the elements. Each operation copies the header out with memcpy,
 * works on the copy and writes it back, so the header is never accessed in place. Storage starts
 * with room for no elements and grows by one element whenever an insert finds it full. Removal
 * never shrinks it.
 */
#include "status/toggles/dynarray.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kHeaderSize = sizeof(DynArrayHeader);
static_assert(kHeaderSize == 24);

DynArrayHeader readHeader(DynArray array) noexcept {
  DynArrayHeader header;
  std::memcpy(&header, array->storage, kHeaderSize);
  return header;
}

void writeHeader(DynArray array, const DynArrayHeader& header) noexcept {
  std::memcpy(array->storage, &header, kHeaderSize);
}

// Byte address of a 0-based slot: with 8-byte elements, index 2 lies at 24 + 2 * 8 = 40. No range
// check is made here.
unsigned char* element(DynArray array, const DynArrayHeader& header, int32_t index0) noexcept {
  return array->storage + kHeaderSize + static_cast<size_t>(index0) * static_cast<size_t>(header.elementSize);
}

// 0-based index of an existing element, or -1.
int32_t existingIndex(const DynArrayHeader& header, int32_t position) noexcept {
  // With three elements, -1 gives 0, 0 and 3 give 2, and 4 gives -1; an empty array gives -1 for
  // every position.
  if (header.count == 0) return -1;
  if (position == -1) return 0;
  if (position == 0) return header.count - 1;
  if (position >= 1 && position <= header.count) return position - 1;
  return -1;
}

}  // namespace

DynArray dynarray_create(int32_t elementSize) {
  auto* array = static_cast<DynArray>(std::malloc(sizeof(DynArrayBlock)));
  if (array == nullptr) return nullptr;
  array->storage = static_cast<unsigned char*>(std::malloc(kHeaderSize));
  if (array->storage == nullptr) {
    std::free(array);
    return nullptr;
  }
  array->size = kHeaderSize;
  // Starts with capacity and count 0, so the first insert grows the storage.
  writeHeader(array, DynArrayHeader{kDynArrayMagic, 10, 4, 0, elementSize, 0});
  return array;
}

void dynarray_destroy(DynArray array) {
  if (array == nullptr) return;
  std::free(array->storage);
  std::free(array);
}

int32_t dynarray_count(DynArray array) { return array == nullptr ? 0 : readHeader(array).count; }

int32_t dynarray_insert(DynArray array, const void* source, int32_t position) {
  if (array == nullptr) return 0;
  DynArrayHeader header = readHeader(array);
  // With three elements, positions 0 and 4 insert at the end (index 3), 2 inserts before the
  // current second element, and 5 or -2 fail.
  int32_t index0;
  if (position == -1) {
    index0 = 0;
  } else if (position == 0 || position == header.count + 1) {
    index0 = header.count;
  } else if (position >= 1 && position <= header.count) {
    index0 = position - 1;
  } else {
    return 0;
  }
  if (header.count >= header.capacity) {
    // Exactly one more element; the new bytes are zeroed.
    // A size beyond the address space (a negative element size taken as
    // unsigned) is an allocation that cannot succeed.
    if (header.capacity == INT32_MAX) return 0;
    const size_t elementSize = static_cast<size_t>(header.elementSize);
    size_t newSize = 0;
    // The new size is the header plus capacity + 1 elements: capacity 2 of 8-byte elements gives
    // 24 + 3 * 8 = 48. Sizes that would wrap size_t are refused.
    if (__builtin_mul_overflow(static_cast<size_t>(header.capacity) + 1, elementSize, &newSize) ||
        __builtin_add_overflow(newSize, kHeaderSize, &newSize)) {
      return 0;
    }
    auto* storage = static_cast<unsigned char*>(std::realloc(array->storage, newSize));
    if (storage == nullptr) return 0;
    std::memset(storage + array->size, 0, newSize - array->size);
    array->storage = storage;
    array->size = newSize;
    header.capacity += 1;
  }
  unsigned char* at = element(array, header, index0);
  const size_t elementSize = static_cast<size_t>(header.elementSize);
  // Shifts the elements from index0 up by one slot; nothing moves when appending, as count -
  // index0 is 0.
  std::memmove(at + elementSize, at, static_cast<size_t>(header.count - index0) * elementSize);
  if (source != nullptr) {
    std::memcpy(at, source, elementSize);
  } else {
    std::memset(at, 0, elementSize);
  }
  header.count += 1;
  writeHeader(array, header);
  return 1;
}

int32_t dynarray_append(DynArray array, const void* source) { return dynarray_insert(array, source, 0); }

int32_t dynarray_get(DynArray array, void* out, int32_t position) {
  const void* at = dynarray_at(array, position);
  if (at == nullptr || out == nullptr) return 0;
  std::memcpy(out, at, static_cast<size_t>(readHeader(array).elementSize));
  return 1;
}

void* dynarray_at(DynArray array, int32_t position) {
  if (array == nullptr) return nullptr;
  const DynArrayHeader header = readHeader(array);
  const int32_t index0 = existingIndex(header, position);
  return index0 < 0 ? nullptr : element(array, header, index0);
}

int32_t dynarray_remove(DynArray array, void* out, int32_t position) {
  if (array == nullptr) return 0;
  DynArrayHeader header = readHeader(array);
  const int32_t index0 = existingIndex(header, position);
  if (index0 < 0) return 0;
  const size_t elementSize = static_cast<size_t>(header.elementSize);
  unsigned char* at = element(array, header, index0);
  if (out != nullptr) std::memcpy(out, at, elementSize);
  // Closes the gap by moving the later elements down; the freed last slot keeps its old bytes.
  std::memmove(at, at + elementSize, static_cast<size_t>(header.count - index0 - 1) * elementSize);
  header.count -= 1;
  writeHeader(array, header);
  return 1;
}

int32_t dynarray_find(DynArray array, const void* key, DynArrayCompare compare) {
  if (array == nullptr) return 0;
  const DynArrayHeader header = readHeader(array);
  for (int32_t i = 0; i < header.count; ++i) {
    const unsigned char* at = element(array, header, i);
    // Without a callback the key must span elementSize bytes. The result is 1-based, so 0 means no
    // match.
    const bool match = compare != nullptr ? compare(key, at) == 0
                                          : std::memcmp(key, at, static_cast<size_t>(header.elementSize)) == 0;
    if (match) return i + 1;
  }
  return 0;
}
