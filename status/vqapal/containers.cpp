/*
 * Backs the header's never-throwing containers with a bounded allocator that an optional test gate
 * can refuse, and implements the byte string's constructors, assignment, growth and erase, plus a
 * byte reader for the calibration-record reader. String operations keep data[length] as NUL
 * whenever storage exists, and record allocation failures in the sticky failed flag. The public
 * assign turns that flag into the -52000 status. readBytes copies from the array reader and stops
 * consuming once the status holds an error or the end-of-data warning.
 */
#include "status/vqapal/containers.h"

#include <cstdlib>
#include <cstring>

#include "status/vqapal/memory.h"

namespace sdihal::nVQAPAL000 {

namespace {
constexpr const char* kComponent = "internal_sdi_hal24u";
// Where a failed byte-vector construction is reported from.
constexpr const char* kVectorStatusFile = "protons/status/stlStatus";
constexpr uint64_t kVectorStatusLine = 34;
}  // namespace

tContainerAllocationGate containerAllocationGate = nullptr;

namespace detail {

void* containerAllocate(uint64_t bytes) noexcept {
  // Zero and oversized requests return null before the gate is consulted, so the gate only sees
  // counts that malloc would be asked for.
  if (bytes == 0 || bytes > kMaxAllocationBytes) {
    return nullptr;
  }
  if (containerAllocationGate != nullptr && !containerAllocationGate(bytes)) {
    return nullptr;
  }
  return std::malloc(static_cast<size_t>(bytes));
}

void containerFree(void* pointer) noexcept { std::free(pointer); }

void reportVectorMemoryFull(nVQAPALS100::tStatus& status) noexcept {
  status.setCode(nVQAPALS100::tStatus::kMemoryFull, kComponent, kVectorStatusFile, kVectorStatusLine);
}

}  // namespace detail

void clearOwnedStringElements(char** elements, uint64_t count) noexcept {
  for (uint64_t i = 0; i < count; ++i) {
    deallocateArray(elements[i]);
    elements[i] = nullptr;
  }
}

// ---- tBasicString ----

tBasicString::tBasicString(const char* text, nVQAPALS100::tStatus& status) noexcept {
  // A null text is taken as the empty one.
  if (text == nullptr || text[0] == '\0') {
    return;
  }
  const uint64_t length = std::strlen(text);
  // One extra byte holds the NUL; for "abc", length 3 allocates 4 bytes and copies all 4.
  data_ = static_cast<char*>(detail::containerAllocate(length + 1));
  if (data_ == nullptr) {
    failed_ = true;
    status.setCode(nVQAPALS100::tStatus::kMemoryFull, kComponent, __FILE__, __LINE__);
    return;
  }
  std::memcpy(data_, text, length + 1);
  capacity_ = length;
  length_ = length;
}

tBasicString::tBasicString(const tBasicString& other) noexcept : failed_(other.failed_) {
  if (other.length_ == 0) {
    return;
  }
  // The copy's capacity becomes the source's length, not the source's capacity.
  reserve(other.length_);
  // A source that had failed passes on its flag, not its bytes.
  if (data_ == nullptr || failed_) {
    return;
  }
  std::memcpy(data_, other.data_, other.length_);
  data_[other.length_] = '\0';
  length_ = other.length_;
}

tBasicString& tBasicString::operator=(tBasicString&& other) noexcept {
  // The temporary steals other's storage; after the swap it holds this string's old storage and
  // frees it when it goes, leaving other empty.
  tBasicString taken(static_cast<tBasicString&&>(other));
  swap(taken);
  return *this;
}

tBasicString::~tBasicString() { detail::containerFree(data_); }

void tBasicString::swap(tBasicString& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(capacity_, other.capacity_);
  std::swap(length_, other.length_);
  std::swap(failed_, other.failed_);
}

void tBasicString::assign(const char* text, nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  if (text == nullptr || text[0] == '\0') {
    erase(0, length_);
  } else {
    assignBytes(text, std::strlen(text));
  }
  if (failed_) {
    status.setCode(nVQAPALS100::tStatus::kMemoryFull, kComponent, __FILE__, __LINE__);
  }
}

void tBasicString::assignBytes(const void* bytes, uint64_t count) noexcept {
  // Example: capacity 5, count 8 builds a fresh string with capacity 8 (9 bytes), so the old
  // buffer is kept untouched if that allocation fails.
  if (count > capacity_) {
    tBasicString fresh;
    fresh.reserve(count);
    if (fresh.failed_ || fresh.data_ == nullptr) {
      failed_ = true;
      return;
    }
    std::memcpy(fresh.data_, bytes, count);
    fresh.data_[count] = '\0';
    fresh.length_ = count;
    swap(fresh);  // the failed flag of the fresh string (clear) comes along
    return;
  }
  if (count == 0) {
    erase(0, length_);
    return;
  }
  // The bytes may be a substring of this string.
  std::memmove(data_, bytes, count);
  data_[count] = '\0';
  length_ = count;
}

void tBasicString::reserve(uint64_t n) noexcept {
  // n + 1 would wrap to 0 for the largest value, so that request is refused outright.
  if (n == UINT64_MAX) {
    failed_ = true;
    return;
  }
  if (n <= capacity_) {
    return;
  }
  char* fresh = static_cast<char*>(detail::containerAllocate(n + 1));
  if (fresh == nullptr) {
    failed_ = true;
    return;
  }
  if (data_ != nullptr) {
    std::memcpy(fresh, data_, length_);
  }
  // Runs also when there was no storage (length 0), so fresh storage always reads as the empty
  // text.
  fresh[length_] = '\0';
  detail::containerFree(data_);
  data_ = fresh;
  capacity_ = n;
}

void tBasicString::erase(uint64_t position, uint64_t count) noexcept {
  if (data_ == nullptr || position > length_) {
    return;
  }
  // Example: length 5, erase(2, 10) gives rest 3 and removed 3, and moves only the NUL down to
  // index 2.
  const uint64_t rest = length_ - position;
  const uint64_t removed = count < rest ? count : rest;
  if (removed == 0) {
    return;
  }
  // Moves the tail down together with its NUL.
  std::memmove(data_ + position, data_ + position + removed, rest - removed + 1);
  length_ -= removed;
}

// ---- array reader ----

void readBytes(tArrayReader& reader, const bool& swap, void* destination, uint64_t n,
               nVQAPALS100::tStatus& status) noexcept {
  if (status.isError() || n == 0) {
    return;
  }
  auto* out = static_cast<uint8_t*>(destination);
  for (uint64_t k = 0; k < n; ++k) {
    // Negative codes are errors; once the warning is set, the loop keeps running but consumes no
    // more bytes.
    if (status.code < 0 || status.code == kEndOfDataWarning) {
      continue;
    }
    if (reader.position >= reader.size) {
      status.setCode(kEndOfDataWarning, kComponent, __FILE__, __LINE__);
      continue;
    }
    const uint8_t byte = reader.bytes[reader.position++];
    // With swap set and n 4, the first byte read lands in out[3] and the last in out[0].
    out[swap ? n - 1 - k : k] = byte;
  }
}

}  // namespace sdihal::nVQAPAL000
