/*
 * Implements the char string, whose buffer holds capacity_ plus one bytes so a NUL follows the
 * size_ characters. A default object may have no buffer. Operations that can grow take a Status,
 * do nothing while it already holds an error, and on failure report memory-full and leave the old
 * contents in place. append and insert accept ranges inside the string itself.
 */
#include "status/vqhtl/string.h"

#include <cstring>
#include <functional>
#include <utility>

#include "status/vqhtl/allocator.h"

namespace vqhtl {

namespace {

// Whether p lies in [begin, begin + size]; pointers of unrelated objects are
// compared through their total order.
bool pointsInto(const char* p, const char* begin, uint64_t size) noexcept {
  if (begin == nullptr || p == nullptr) {
    return false;
  }
  const std::less_equal<const char*> lessEqual;
  return lessEqual(begin, p) && lessEqual(p, begin + size);
}

}  // namespace

basic_string<char>::~basic_string() { detail::release(data_); }

basic_string<char>& basic_string<char>::operator=(basic_string&& other) noexcept {
  basic_string taken(std::move(other));
  // After the swap, taken holds this object's former buffer and frees it when it leaves scope.
  swap(taken);
  return *this;
}

void basic_string<char>::swap(basic_string& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(capacity_, other.capacity_);
  std::swap(size_, other.size_);
}

void basic_string<char>::reserve(uint64_t n, vqerr::Status& status) noexcept {
  if (data_ != nullptr && capacity_ >= n) {
    return;
  }
  if (status.isError()) {
    return;
  }
  const uint64_t half = capacity_ / 2;
  // Grows by half and saturates at the top: capacity 20 becomes 30 unless n asks for more, and
  // small results are raised to the minimum capacity.
  uint64_t grown = capacity_ > UINT64_MAX - half ? UINT64_MAX : capacity_ + half;
  if (grown < n) {
    grown = n;
  }
  if (grown < kMinimumCapacity) {
    grown = kMinimumCapacity;
  }
  // A saturated size leaves no room for the NUL byte, so it is reported as memory-full instead of
  // being allocated.
  char* fresh = grown == UINT64_MAX ? nullptr : static_cast<char*>(detail::allocate(grown + 1));
  if (fresh == nullptr) {
    detail::reportMemoryFull(status);
    return;
  }
  if (data_ != nullptr) {
    std::memcpy(fresh, data_, size_);
  }
  fresh[size_] = '\0';
  detail::release(data_);
  data_ = fresh;
  capacity_ = grown;
}

void basic_string<char>::erase(uint64_t position, uint64_t n) noexcept {
  if (data_ == nullptr || position > size_) {
    return;
  }
  const uint64_t rest = size_ - position;
  // Example: size 10, position 7 and n 5 remove 3 bytes and move only the NUL.
  const uint64_t removed = n < rest ? n : rest;
  if (removed == 0) {
    return;
  }
  // The tail moves down together with its NUL.
  std::memmove(data_ + position, data_ + position + removed, rest - removed + 1);
  size_ -= removed;
}

void basic_string<char>::assign(const char* source, uint64_t n, vqerr::Status& status) noexcept {
  if (status.isError()) {
    return;
  }
  // The new buffer is filled before the old one is freed, so source may point into the current
  // contents.
  if (n > capacity_) {
    basic_string fresh;
    fresh.reserve(n, status);
    if (status.isError()) {
      return;
    }
    std::memcpy(fresh.data_, source, n);
    fresh.data_[n] = '\0';
    fresh.size_ = n;
    swap(fresh);
    return;
  }
  if (n == 0) {
    erase(0, size_);
    return;
  }
  std::memmove(data_, source, n);
  data_[n] = '\0';
  size_ = n;
}

void basic_string<char>::assignRange(const char* first, const char* last, vqerr::Status& status) noexcept {
  assign(first, static_cast<uint64_t>(last - first), status);
}

void basic_string<char>::assignCString(const char* text, vqerr::Status& status) noexcept {
  if (text == nullptr) {
    assign(nullptr, 0, status);
  } else {
    assign(text, std::strlen(text), status);
  }
}

void basic_string<char>::append(const char* first, const char* last, vqerr::Status& status) noexcept {
  if (status.isError()) {
    return;
  }
  const uint64_t n = static_cast<uint64_t>(last - first);
  if (n > UINT64_MAX - size_) {
    detail::reportMemoryFull(status);
    return;
  }
  const char* oldData = data_;
  // Decided before reserve can replace the buffer; the offset is then applied to the new buffer.
  const bool fromSelf = pointsInto(first, oldData, size_);
  // Called even for an empty range, so a string without a buffer gets one before the NUL is
  // written.
  reserve(size_ + n, status);
  if (status.isError()) {
    return;
  }
  const char* source = fromSelf ? data_ + (first - oldData) : first;
  if (n > 0) {
    std::memmove(data_ + size_, source, n);
  }
  size_ += n;
  data_[size_] = '\0';
}

void basic_string<char>::insert(const char* position, const char* first, const char* last,
                                vqerr::Status& status) noexcept {
  if (status.isError()) {
    return;
  }
  const uint64_t n = static_cast<uint64_t>(last - first);
  if (n == 0) {
    return;
  }
  if (n > UINT64_MAX - size_) {
    detail::reportMemoryFull(status);
    return;
  }
  uint64_t k = 0;
  if (data_ != nullptr) {
    if (!pointsInto(position, data_, size_)) {
      return;
    }
    // Kept as an offset because reserve may move the buffer.
    k = static_cast<uint64_t>(position - data_);
  } else if (position != nullptr) {
    return;
  }
  // Source bytes inside the string are copied out first, because shifting the tail would change
  // them.
  if (pointsInto(first, data_, size_)) {
    basic_string copy;
    copy.assignRange(first, last, status);
    if (status.isError()) {
      return;
    }
    insert(position, copy.data_, copy.data_ + n, status);
    return;
  }
  reserve(size_ + n, status);
  if (status.isError()) {
    return;
  }
  // Example: "abcd" with "XY" at offset 1 moves "bcd" and its NUL up by 2, then the copy makes
  // "aXYbcd".
  std::memmove(data_ + k + n, data_ + k, size_ - k + 1);
  std::memcpy(data_ + k, first, n);
  size_ += n;
}

}  // namespace vqhtl
