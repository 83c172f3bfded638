// Containers of the platform layer that never throw: a growable vector of
// plain elements and a growable NUL-terminated byte string. A failed
// allocation sets a sticky failed flag and leaves the contents as they were;
// the code that uses a container turns the flag into -52000 where it reports.
//
// The array reader is the byte source of the calibration-record reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "status/vqapal/tStatus.h"

namespace sdihal::nVQAPAL000 {

// Test seam: when set, every container allocation asks it first and is
// refused (as if memory were exhausted) when it answers false. Null in
// production; tests set it around the case they check and clear it after.
using tContainerAllocationGate = bool (*)(uint64_t bytes) noexcept;
extern tContainerAllocationGate containerAllocationGate;

namespace detail {
// Non-throwing allocation of bytes (> 0); null on failure or when refused.
void* containerAllocate(uint64_t bytes) noexcept;
void containerFree(void* pointer) noexcept;
// -52000 into a status for a byte vector whose construction failed.
void reportVectorMemoryFull(nVQAPALS100::tStatus& status) noexcept;
// Largest byte count an allocation is ever asked for.
inline constexpr uint64_t kMaxAllocationBytes = static_cast<uint64_t>(PTRDIFF_MAX);
}  // namespace detail

// Growable vector {capacity, size, data, failed}. Elements are plain values
// (bytes, numbers, pointers): they are moved with memmove and new ones start
// zeroed.
template <typename T>
class tVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "tVector holds plain values only");

 public:
  static constexpr uint64_t kMaxElements = detail::kMaxAllocationBytes / sizeof(T);

  tVector() noexcept = default;

  // Empty vector with room for capacity elements. Nothing is allocated when
  // the status already holds an error or capacity is 0; a failed allocation
  // sets failed and the status -52000.
  tVector(uint64_t capacity, nVQAPALS100::tStatus& status) noexcept {
    if (status.isNotError() && capacity > 0) {
      if (capacity <= kMaxElements) {
        data_ = static_cast<T*>(detail::containerAllocate(capacity * sizeof(T)));
      }
      if (data_ != nullptr) {
        capacity_ = capacity;
      } else {
        failed_ = true;
      }
    }
    if (failed_) {
      detail::reportVectorMemoryFull(status);
    }
  }

  ~tVector() { detail::containerFree(data_); }

  tVector(const tVector&) = delete;
  tVector& operator=(const tVector&) = delete;
  tVector(tVector&& other) noexcept { swap(other); }
  tVector& operator=(tVector&& other) noexcept {
    tVector taken(static_cast<tVector&&>(other));
    swap(taken);
    return *this;
  }

  void swap(tVector& other) noexcept {
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
    std::swap(data_, other.data_);
    std::swap(failed_, other.failed_);
  }

  uint64_t capacity() const noexcept { return capacity_; }
  uint64_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  bool failed() const noexcept { return failed_; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T& operator[](uint64_t index) noexcept { return data_[index]; }
  const T& operator[](uint64_t index) const noexcept { return data_[index]; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }

  // Opens a gap of count zeroed elements at position, moving the tail up and
  // growing first to max(2 x capacity, size + count) when the room is short.
  // The size is not changed: the caller stores the new elements and raises
  // it with setSize. A position beyond the size, a size + count that cannot
  // be held, or a failed allocation sets failed and changes nothing else.
  // Returns whether the gap is open.
  bool growForInsert(uint64_t position, uint64_t count) noexcept {
    if (position > size_ || count > kMaxElements - size_) {
      failed_ = true;
      return false;
    }
    const uint64_t needed = size_ + count;
    if (needed > capacity_) {
      uint64_t grown = capacity_ > kMaxElements / 2 ? kMaxElements : 2 * capacity_;
      if (grown < needed) {
        grown = needed;
      }
      T* fresh = static_cast<T*>(detail::containerAllocate(grown * sizeof(T)));
      if (fresh == nullptr) {
        failed_ = true;
        return false;
      }
      if (size_ > 0) {
        std::memcpy(static_cast<void*>(fresh), data_, position * sizeof(T));
        std::memcpy(static_cast<void*>(fresh + position + count), data_ + position, (size_ - position) * sizeof(T));
      }
      detail::containerFree(data_);
      data_ = fresh;
      capacity_ = grown;
    } else if (position < size_) {
      std::memmove(static_cast<void*>(data_ + position + count), data_ + position, (size_ - position) * sizeof(T));
    }
    if (count > 0) {
      std::memset(static_cast<void*>(data_ + position), 0, count * sizeof(T));
    }
    return true;
  }

  // Adds one element at the end, growing by one as growForInsert does (the
  // capacity doubles when full). A vector whose growth failed, now or
  // before, stores nothing and sets -52000; the status is not tested first.
  void append(T value, nVQAPALS100::tStatus& status) noexcept {
    growForInsert(size_, 1);
    if (failed_) {
      detail::reportVectorMemoryFull(status);
      return;
    }
    data_[size_] = value;
    ++size_;
  }

  // Sets the number of elements in use; false (and nothing changes) beyond
  // the capacity.
  bool setSize(uint64_t size) noexcept {
    if (size > capacity_) {
      return false;
    }
    size_ = size;
    return true;
  }

  // For a vector of owned NUL-terminated arrays (made with allocateArray):
  // frees every element, then empties the vector.
  void clearOwnedStrings() noexcept
    requires std::is_same_v<T, char*>;

 private:
  uint64_t capacity_ = 0;
  uint64_t size_ = 0;
  T* data_ = nullptr;
  bool failed_ = false;
};

// Frees every owned string of a name vector and empties it.
void clearOwnedStringElements(char** elements, uint64_t count) noexcept;

template <typename T>
void tVector<T>::clearOwnedStrings() noexcept
  requires std::is_same_v<T, char*>
{
  clearOwnedStringElements(data_, size_);
  size_ = 0;
}

// Growable NUL-terminated byte string {data, capacity, length, failed}. The
// record is 32 bytes and is copied whole into kernel request blocks, where
// the driver reads the characters at the data address. When data is not
// null, data[length] is NUL; a string without storage reads as the empty
// text.
class tBasicString {
 public:
  tBasicString() noexcept = default;
  // Copies text, also when the status already holds an error. On an
  // allocation failure (which sets failed and -52000) the string stays
  // empty; an empty or null text allocates nothing.
  tBasicString(const char* text, nVQAPALS100::tStatus& status) noexcept;
  // Copies the failed flag and, from a source whose flag is clear, the
  // contents; the capacity is the other's length. A copy of a failed source,
  // or one whose allocation failed, has the flag set and no contents.
  tBasicString(const tBasicString& other) noexcept;
  tBasicString(tBasicString&& other) noexcept { swap(other); }
  tBasicString& operator=(tBasicString&& other) noexcept;
  tBasicString& operator=(const tBasicString&) = delete;
  ~tBasicString();

  void swap(tBasicString& other) noexcept;

  // The storage, null while nothing was ever allocated.
  char* data() noexcept { return data_; }
  const char* data() const noexcept { return data_; }
  // The contents as text: the storage, or the empty text without storage.
  const char* c_str() const noexcept { return data_ != nullptr ? data_ : ""; }
  uint64_t capacity() const noexcept { return capacity_; }
  uint64_t length() const noexcept { return length_; }
  bool empty() const noexcept { return length_ == 0; }
  bool failed() const noexcept { return failed_; }

  // Replaces the contents by a NUL-terminated text (null counts as empty).
  // Nothing with an error status; -52000 when failed is set afterwards.
  void assign(const char* text, nVQAPALS100::tStatus& status) noexcept;
  // Replaces the contents by count bytes. A count above the capacity takes a
  // new buffer of exactly count characters (and clears failed); if that
  // allocation fails, failed is set and the contents stay. Count 0 empties.
  void assignBytes(const void* bytes, uint64_t count) noexcept;
  void assign(const char* first, const char* last) noexcept {
    assignBytes(first, static_cast<uint64_t>(last - first));
  }
  // Grows the capacity to at least n characters; the largest uint64 or a
  // failed allocation sets failed and changes nothing else.
  void reserve(uint64_t n) noexcept;
  // Removes min(count, length - position) characters at position and keeps
  // the NUL; a position beyond the length removes nothing.
  void erase(uint64_t position, uint64_t count) noexcept;

 private:
  char* data_ = nullptr;
  uint64_t capacity_ = 0;
  uint64_t length_ = 0;
  bool failed_ = false;
};

static_assert(std::is_standard_layout_v<tBasicString>);
static_assert(sizeof(tBasicString) == 32);

// Byte source of the calibration-record reader.
struct tArrayReader {
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;
};

// Warning set when a read runs past the end of the bytes.
inline constexpr int64_t kEndOfDataWarning = 52012;

// Copies n bytes from the reader's position into destination, in order or,
// while swap is set (read at every byte), byte-reversed. Nothing with an
// error status. Running out of bytes sets the warning +52012; from then on
// (and while the status already holds it) bytes are skipped, leaving their
// destination bytes as they were.
void readBytes(tArrayReader& reader, const bool& swap, void* destination, uint64_t n,
               nVQAPALS100::tStatus& status) noexcept;

}  // namespace sdihal::nVQAPAL000
