// Status-checked growable text buffer. Every operation that may allocate
// takes a vqerr::Status, does nothing when it already holds an error, and
// reports a failed allocation or an impossible size as -52000 in it, leaving
// the text as it was. A chain of operations therefore stops at the first
// failure and the caller tests the status once at the end.
#pragma once
#include <cstdint>

#include "status/errors/Status.h"

namespace vqhtl {

template <typename CharT>
class basic_string;

// {data, capacity, size}: the buffer holds capacity + 1 bytes and is null
// until the first allocation; once it exists, data[size] is NUL. Without a
// buffer the text reads as the empty text. Positions and lengths count bytes.
template <>
class basic_string<char> {
 public:
  // Smallest capacity a buffer is ever given.
  static constexpr uint64_t kMinimumCapacity = 127;

  basic_string() noexcept = default;
  ~basic_string();
  basic_string(const basic_string&) = delete;
  basic_string& operator=(const basic_string&) = delete;
  basic_string(basic_string&& other) noexcept { swap(other); }
  basic_string& operator=(basic_string&& other) noexcept;

  void swap(basic_string& other) noexcept;

  char* data() noexcept { return data_; }
  const char* data() const noexcept { return data_; }
  // The text: the buffer, or the empty text while there is none.
  const char* c_str() const noexcept { return data_ != nullptr ? data_ : ""; }
  uint64_t capacity() const noexcept { return capacity_; }
  uint64_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // Makes the capacity at least n: max(n, 127, capacity + capacity / 2). A
  // text without a buffer allocates on any reserve, even of 0.
  void reserve(uint64_t n, vqerr::Status& status) noexcept;
  // Removes min(n, size - position) characters at position, keeping the NUL.
  // Never allocates; a position beyond the size removes nothing.
  void erase(uint64_t position, uint64_t n) noexcept;
  // Replaces the contents by the n characters at source (which may lie in
  // this text). Reuses the buffer when it is large enough; n = 0 empties the
  // text without allocating.
  void assign(const char* source, uint64_t n, vqerr::Status& status) noexcept;
  void assignRange(const char* first, const char* last, vqerr::Status& status) noexcept;
  // A null text counts as the empty text.
  void assignCString(const char* text, vqerr::Status& status) noexcept;
  // Appends [first, last), which may be a substring of this text.
  void append(const char* first, const char* last, vqerr::Status& status) noexcept;
  // Inserts [first, last) before position, a pointer into the characters or
  // at their end (null for a text without a buffer); the range may be a
  // substring of this text and is inserted as it was before the insertion. A
  // position outside the characters inserts nothing.
  void insert(const char* position, const char* first, const char* last, vqerr::Status& status) noexcept;

 private:
  char* data_ = nullptr;
  uint64_t capacity_ = 0;
  uint64_t size_ = 0;
};

}  // namespace vqhtl
