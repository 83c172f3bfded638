/*
 * Owns a malloc'd byte buffer that grows on insertion. Moves hand the buffer over and leave the
 * source empty, and insertion reports failure through the status instead of throwing.
 */
#include "fpga/atomicfpxddk/descriptors/ByteMessage.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "status/errors/codes.h"

namespace vqfpx {

namespace {
constexpr const char* kByteMessageFile = "atomicfpxddk/descriptors/ByteMessage";
}  // namespace

ByteMessage::~ByteMessage() { std::free(data_); }

ByteMessage::ByteMessage(ByteMessage&& other) noexcept
    : capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)),
      data_(std::exchange(other.data_, nullptr)) {}

ByteMessage& ByteMessage::operator=(ByteMessage&& other) noexcept {
  // Without this guard a self-move would free the buffer it then takes back.
  if (this != &other) {
    std::free(data_);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

void ByteMessage::insert(uint64_t position, const uint8_t* first, const uint8_t* last,
                         nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  const uint64_t n = static_cast<uint64_t>(last - first);
  // The new size must fit in 64 bits.
  if (n > UINT64_MAX - size_) {
    status.setCode(vqerr::vqapalerr_memoryFull, VQ_COMPONENT_NAME, kByteMessageFile, __LINE__);
    return;
  }
  const uint64_t needed = size_ + n;
  if (needed > capacity_) {
    // Growth by half, at least 8 and at least what is needed: capacity 0 gives 8, capacity 20
    // needing 21 gives 30, and capacity 20 needing 40 gives 40.
    uint64_t grown = capacity_ <= UINT64_MAX - capacity_ / 2 ? capacity_ + capacity_ / 2 : UINT64_MAX;
    if (grown < 8) grown = 8;
    if (grown < needed) grown = needed;
    // The new buffer is filled before the old one is freed, so a failed allocation leaves the
    // message unchanged.
    auto* bytes = static_cast<uint8_t*>(grown <= SIZE_MAX ? std::malloc(static_cast<size_t>(grown)) : nullptr);
    if (bytes == nullptr) {
      status.setCode(vqerr::vqapalerr_memoryFull, VQ_COMPONENT_NAME, kByteMessageFile, __LINE__);
      return;
    }
    // The bytes before position, then the inserted bytes, then the rest of the old message after
    // them.
    if (position != 0) std::memcpy(bytes, data_, position);
    if (n != 0) std::memcpy(bytes + position, first, n);
    if (size_ != position) std::memcpy(bytes + position + n, data_ + position, size_ - position);
    std::free(data_);
    data_ = bytes;
    capacity_ = grown;
  } else if (n != 0) {
    // memmove, since the tail shifted in place overlaps itself.
    std::memmove(data_ + position + n, data_ + position, size_ - position);
    std::memcpy(data_ + position, first, n);
  }
  size_ = needed;
}

void ByteMessage::append(const void* bytes, uint64_t count, nVQAPALS100::tStatus& status) noexcept {
  const auto* first = static_cast<const uint8_t*>(bytes);
  // Appending is insertion at the end.
  insert(size_, first, first + count, status);
}

}  // namespace vqfpx
