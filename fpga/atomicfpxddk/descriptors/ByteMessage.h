// vqfpx::ByteMessage: the growable byte message that the kit's records are
// serialized into before they go to the kernel driver, and the interface of
// those records.
#pragma once
#include <cstdint>

#include "status/vqapal/tStatus.h"

namespace vqfpx {

class ByteMessage {
 public:
  ByteMessage() noexcept = default;
  ~ByteMessage();
  ByteMessage(const ByteMessage&) = delete;
  ByteMessage& operator=(const ByteMessage&) = delete;
  ByteMessage(ByteMessage&& other) noexcept;
  ByteMessage& operator=(ByteMessage&& other) noexcept;

  // Inserts the bytes [first, last) before the byte at position, which is at
  // most size() (size() appends). Does nothing while the status holds an
  // error. A growing message takes max(8, capacity + capacity / 2, size + n)
  // bytes; a failed allocation or a size that would overflow sets -52000 and
  // leaves the message as it was.
  void insert(uint64_t position, const uint8_t* first, const uint8_t* last, nVQAPALS100::tStatus& status) noexcept;
  void append(const void* bytes, uint64_t count, nVQAPALS100::tStatus& status) noexcept;

  uint64_t capacity() const noexcept { return capacity_; }
  uint64_t size() const noexcept { return size_; }
  const uint8_t* data() const noexcept { return data_; }
  uint8_t* data() noexcept { return data_; }

 private:
  uint64_t capacity_ = 0;
  uint64_t size_ = 0;
  uint8_t* data_ = nullptr;  // malloc'd
};

// A record of a kernel message.
class ISerializable {
 public:
  virtual ~ISerializable() = default;
  virtual void serialize(ByteMessage& message, nVQAPALS100::tStatus& status) const = 0;

 protected:
  ISerializable() = default;
  ISerializable(const ISerializable&) = default;
  ISerializable& operator=(const ISerializable&) = default;
};

// Appends one little-endian field the way every serializer does: the field's
// width as 0xFF bytes first, then, while the status holds no error, the value
// over them. A failure leaves the fields appended before it.
template <class T>
void serializeField(ByteMessage& message, T value, nVQAPALS100::tStatus& status) noexcept {
  static_assert(sizeof(T) <= 8);
  uint8_t filler[sizeof(T)];
  for (auto& byte : filler) byte = 0xFF;
  message.insert(message.size(), filler, filler + sizeof(T), status);
  if (status.isError()) {
    return;
  }
  uint8_t* at = message.data() + message.size() - sizeof(T);
  for (size_t i = 0; i < sizeof(T); ++i) {
    at[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  }
}

}  // namespace vqfpx
