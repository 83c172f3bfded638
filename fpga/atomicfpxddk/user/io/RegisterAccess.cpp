/*
 * Carries out the array and 64-bit register accesses over the shared accessor. A single 32-bit
 * element uses the accessor's register calls, and every other transfer uses one block request.
 * 64-bit data has its 32-bit halves exchanged between register order and host order in a host-side
 * pass. Each access can end with a read of the control register that throws when its incomplete
 * bit is set.
 */
#include "fpga/atomicfpxddk/user/io/RegisterAccess.h"

#include <cstring>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/codes.h"

namespace vqfpx::user {

namespace {

constexpr uint32_t kIncompleteBit = 0x10;
constexpr int32_t kAccessIncomplete = -61046;
constexpr uint32_t kElementWidth = 4;

// count x size in bytes, refused when it does not fit the request's 32 bits.
uint32_t byteCount(uint32_t count, uint32_t size) {
  // The size is always 4 or 8 here, so the division is defined. With size 8, UINT32_MAX / 8 is
  // 0x1FFFFFFF: a count of 0x1FFFFFFF gives 0xFFFFFFF8 bytes, while 0x20000000 is refused.
  if (count > UINT32_MAX / size) {
    throwError(vqerr::vqapalerr_invalidParameter);
  }
  return count * size;
}

// A caller's array is refused (-52005) where it is first read or written in
// host memory; the block requests hand it to the kernel, which checks it.
void requireHostArray(const void* values, uint32_t count) {
  // A null array with count 0 passes, so an empty transfer needs no buffer.
  if (values == nullptr && count != 0) throwError(vqerr::vqapalerr_invalidParameter);
}

// Exchanges the 32-bit halves: the register order (high word first) and the
// host's little-endian order.
uint64_t swapHalves(uint64_t value) noexcept { return (value << 32) | (value >> 32); }

}  // namespace

// The check comes after the data has already moved, so -61046 reports an incomplete access rather
// than undoing it.
uint32_t RegisterAccess::checkCompletion() const {
  const uint32_t control = accessor_->read32(controlRegister_);
  if ((control & kIncompleteBit) != 0) {
    throwError(kAccessIncomplete);
  }
  return control;
}

void RegisterAccess::readWords32(uint32_t offset, void* out, uint32_t count, bool check) const {
  // For one element, the register read happens before the array check, so a null out still costs
  // one register read before -52005 is thrown.
  if (count == 1) {
    const uint32_t word = accessor_->read32(offset);
    requireHostArray(out, count);
    std::memcpy(out, &word, sizeof word);
  } else {
    // A count of 0 also lands here and makes a block request of 0 bytes.
    accessor_->readBlock(offset, out, byteCount(count, 4), kElementWidth, 0);
  }
  if (check) checkCompletion();
}

void RegisterAccess::writeWords32(uint32_t offset, const void* in, uint32_t count, bool check) const {
  if (count == 1) {
    requireHostArray(in, count);
    uint32_t word;
    std::memcpy(&word, in, sizeof word);
    accessor_->write32(offset, word);
  } else {
    accessor_->writeBlock(offset, in, byteCount(count, 4), kElementWidth, 0);
  }
  if (check) checkCompletion();
}

void RegisterAccess::readWords64(uint32_t offset, void* out, uint32_t count, bool check) const {
  // The kernel fills the buffer first; the halves are then swapped in place. For example, register
  // words 1 and then 2 arrive as the host value 0x0000000200000001 and become 0x0000000100000002.
  accessor_->readBlock(offset, out, byteCount(count, 8), kElementWidth, 0);
  requireHostArray(out, count);
  auto* bytes = static_cast<uint8_t*>(out);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t word;
    std::memcpy(&word, bytes + 8 * i, 8);
    word = swapHalves(word);
    std::memcpy(bytes + 8 * i, &word, 8);
  }
  if (check) checkCompletion();
}

void RegisterAccess::writeWords64(uint32_t offset, const void* in, uint32_t count, bool check) const {
  // The size is checked before the vector is allocated, so an oversized count is refused without
  // allocating.
  const uint32_t bytes = byteCount(count, 8);
  // Swapping happens on a private copy, which leaves the caller's array unchanged.
  std::vector<uint64_t> copy(count);
  requireHostArray(in, count);
  // This is skipped for count 0, where in may be null.
  if (count != 0) std::memcpy(copy.data(), in, bytes);
  for (uint64_t& word : copy) {
    word = swapHalves(word);
  }
  accessor_->writeBlock(offset, copy.data(), bytes, kElementWidth, 0);
  if (check) checkCompletion();
}

// Each typed overload passes its raw bits through the shared word routine; no value conversion
// takes place.
void RegisterAccess::readArray32(uint32_t offset, uint32_t* out, uint32_t count, bool check) const {
  readWords32(offset, out, count, check);
}
void RegisterAccess::readArray32(uint32_t offset, int32_t* out, uint32_t count, bool check) const {
  readWords32(offset, out, count, check);
}
void RegisterAccess::readArray32(uint32_t offset, float* out, uint32_t count, bool check) const {
  readWords32(offset, out, count, check);
}
void RegisterAccess::writeArray32(uint32_t offset, const uint32_t* in, uint32_t count, bool check) const {
  writeWords32(offset, in, count, check);
}
void RegisterAccess::writeArray32(uint32_t offset, const int32_t* in, uint32_t count, bool check) const {
  writeWords32(offset, in, count, check);
}
void RegisterAccess::writeArray32(uint32_t offset, const float* in, uint32_t count, bool check) const {
  writeWords32(offset, in, count, check);
}
void RegisterAccess::readArray64(uint32_t offset, uint64_t* out, uint32_t count, bool check) const {
  readWords64(offset, out, count, check);
}
void RegisterAccess::readArray64(uint32_t offset, int64_t* out, uint32_t count, bool check) const {
  readWords64(offset, out, count, check);
}
void RegisterAccess::readArray64(uint32_t offset, double* out, uint32_t count, bool check) const {
  readWords64(offset, out, count, check);
}
void RegisterAccess::writeArray64(uint32_t offset, const uint64_t* in, uint32_t count, bool check) const {
  writeWords64(offset, in, count, check);
}
void RegisterAccess::writeArray64(uint32_t offset, const int64_t* in, uint32_t count, bool check) const {
  writeWords64(offset, in, count, check);
}
void RegisterAccess::writeArray64(uint32_t offset, const double* in, uint32_t count, bool check) const {
  writeWords64(offset, in, count, check);
}

uint64_t RegisterAccess::read64(uint32_t offset, bool check) const {
  uint64_t value = 0;
  // One element goes through the 8-byte block path, not through read32.
  readWords64(offset, &value, 1, check);
  return value;
}

void RegisterAccess::write64(uint32_t offset, uint64_t value, bool check) const {
  // One value: its halves are exchanged in place, with no buffer.
  const uint64_t word = swapHalves(value);
  // The value is a local, so no host-array check is needed.
  accessor_->writeBlock(offset, &word, byteCount(1, 8), kElementWidth, 0);
  if (check) checkCompletion();
}

}  // namespace vqfpx::user
