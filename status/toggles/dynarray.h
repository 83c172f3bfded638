// A growable array of fixed-size elements in one block of storage that
// starts with a small header. Positions are 1-based; -1 names the first
// element; 0 names the last element when reading or removing and the end
// when inserting, where count + 1 also names the end.
//
// Allocation failures give null (create) or 0 (insert) and never throw.
#pragma once
#include <cstddef>
#include <cstdint>

struct DynArrayBlock {
  unsigned char* storage;  // header, then the elements back to back
  size_t size;             // bytes of storage
};
using DynArray = DynArrayBlock*;

// Header at the start of the storage.
struct DynArrayHeader {
  uint32_t magic;  // kDynArrayMagic
  uint32_t setting1;
  uint32_t setting2;
  int32_t capacity;
  int32_t elementSize;
  int32_t count;
};

inline constexpr uint32_t kDynArrayMagic = 0x4C495354;  // "LIST"

// Returns 0 when the element matches the key.
using DynArrayCompare = int32_t (*)(const void* key, const void* element);

DynArray dynarray_create(int32_t elementSize);
void dynarray_destroy(DynArray array);
int32_t dynarray_count(DynArray array);
// Copies one element from source (zeroes it when source is null); 1 or 0.
int32_t dynarray_insert(DynArray array, const void* source, int32_t position);
int32_t dynarray_append(DynArray array, const void* source);
// Copies one element out; 1 or 0.
int32_t dynarray_get(DynArray array, void* out, int32_t position);
void* dynarray_at(DynArray array, int32_t position);
// Takes one element out, copying it to out unless out is null; 1 or 0.
int32_t dynarray_remove(DynArray array, void* out, int32_t position);
// 1-based position of the first element that compare() matches with the key
// (bytewise over the element size without a callback), or 0.
int32_t dynarray_find(DynArray array, const void* key, DynArrayCompare compare);
