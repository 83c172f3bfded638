// Status-checked growable character vector {capacity, size, data}, with the
// convention of the text buffer: operations that may allocate take a
// vqerr::Status, do nothing when it already holds an error and report a
// failure as -52000, leaving the vector as it was. No terminator is kept.
#pragma once
#include <cstdint>

#include "status/errors/Status.h"

namespace vqhtl {

// A cursor over copies of one character: the number of copies between two
// cursors is the difference of their counts, and every copy is the
// character that value points at.
struct CountingCursor {
  uint64_t count = 0;
  const char* value = nullptr;
};

template <typename T>
class vector;

template <>
class vector<char> {
 public:
  // Smallest capacity a growing vector is given.
  static constexpr uint64_t kMinimumCapacity = 8;

  vector() noexcept = default;
  ~vector();
  vector(const vector&) = delete;
  vector& operator=(const vector&) = delete;
  vector(vector&& other) noexcept { swap(other); }
  vector& operator=(vector&& other) noexcept;

  void swap(vector& other) noexcept;

  uint64_t capacity() const noexcept { return capacity_; }
  uint64_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  char* data() noexcept { return data_; }
  const char* data() const noexcept { return data_; }
  char& operator[](uint64_t index) noexcept { return data_[index]; }
  const char& operator[](uint64_t index) const noexcept { return data_[index]; }

  // Inserts last.count - first.count copies of *first.value before index
  // and advances first.count by that number. When the storage is short it
  // grows to max(size + copies, 8, capacity + capacity / 2). An index beyond
  // the size inserts nothing; a last cursor before the first asks for more
  // copies than can be held (-52000).
  void insert(uint64_t index, CountingCursor& first, const CountingCursor& last, vqerr::Status& status) noexcept;

 private:
  uint64_t capacity_ = 0;
  uint64_t size_ = 0;
  char* data_ = nullptr;
};

}  // namespace vqhtl
