/*
 * Implements the character vector's move operations and its one insert, which writes a run of
 * copies of one character at an index. When the capacity suffices the tail is shifted in place;
 * otherwise a grown buffer is built and the old one released. A status that already holds an error
 * leaves everything untouched.
 */
#include "status/vqhtl/vector.h"

#include <cstring>
#include <utility>

#include "status/vqhtl/allocator.h"

namespace vqhtl {

vector<char>::~vector() { detail::release(data_); }

vector<char>& vector<char>::operator=(vector&& other) noexcept {
  // Moving other into a local first empties other; the swap then gives this vector's old buffer to
  // taken, whose destructor releases it.
  vector taken(std::move(other));
  swap(taken);
  return *this;
}

void vector<char>::swap(vector& other) noexcept {
  std::swap(capacity_, other.capacity_);
  std::swap(size_, other.size_);
  std::swap(data_, other.data_);
}

void vector<char>::insert(uint64_t index, CountingCursor& first, const CountingCursor& last,
                          vqerr::Status& status) noexcept {
  if (status.isError()) {
    return;
  }
  if (index > size_) {
    return;
  }
  // A last cursor before the first gives a count that no vector can hold.
  const uint64_t count = last.count - first.count;
  if (count > UINT64_MAX - size_) {
    detail::reportMemoryFull(status);
    return;
  }
  if (count == 0) {
    return;
  }
  const char value = *first.value;
  const uint64_t needed = size_ + count;
  if (needed <= capacity_) {
    // memmove, because the tail's old and new places overlap.
    std::memmove(data_ + index + count, data_ + index, size_ - index);
    std::memset(data_ + index, value, count);
  } else {
    const uint64_t half = capacity_ / 2;
    // Growth by half saturates at UINT64_MAX; for capacity 10, size 10 and count 20, grown goes
    // 15, stays above 8, then rises to 30.
    uint64_t grown = capacity_ > UINT64_MAX - half ? UINT64_MAX : capacity_ + half;
    if (grown < kMinimumCapacity) {
      grown = kMinimumCapacity;
    }
    if (grown < needed) {
      grown = needed;
    }
    char* fresh = static_cast<char*>(detail::allocate(grown));
    if (fresh == nullptr) {
      detail::reportMemoryFull(status);
      return;
    }
    // Without a buffer the size is 0, so the index is 0 and nothing needs copying.
    if (data_ != nullptr) {
      std::memcpy(fresh, data_, index);
      std::memcpy(fresh + index + count, data_ + index, size_ - index);
    }
    std::memset(fresh + index, value, count);
    detail::release(data_);
    data_ = fresh;
    capacity_ = grown;
  }
  size_ = needed;
  // Advancing first by the count leaves the caller's cursor equal to last.
  first.count += count;
}

}  // namespace vqhtl
