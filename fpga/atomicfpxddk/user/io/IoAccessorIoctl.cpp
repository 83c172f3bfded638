/*
 * Carries out each accessor operation in three steps: refuse or align the offset, make one request
 * of the proxy's io interface with its own status, then throw if that status reports an error. A
 * failed request therefore never returns a value or leaves a partial result for the caller to
 * inspect.
 */
#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/user/io/IoAccessor.h"
#include "status/errors/Exception.h"

namespace vqfpx::user {

namespace {

constexpr int32_t kOddRegisterOffset = -63084;

// Bit 0 decides refusal; bit 1 is then dropped by the mask. For example, offset 6 becomes 4,
// offset 8 stays 8, and offset 5 throws -63084 before the proxy is called.
uint32_t registerOffset(uint32_t offset) {
  if ((offset & 1u) != 0) {
    throwError(kOddRegisterOffset);
  }
  return offset & ~3u;
}

}  // namespace

uint32_t IoAccessorIoctl::read32(uint32_t offset) {
  const uint32_t aligned = registerOffset(offset);
  // A new status for each request means an earlier call's result cannot leak into this one.
  nVQAPALS100::tStatus status;
  const uint32_t value = io_->read32(aligned, status);
  // The value is returned only after the status check, so a failed read never reaches the caller.
  vqerr::throwIfFailed(status);
  return value;
}

void IoAccessorIoctl::write32(uint32_t offset, uint32_t value) {
  const uint32_t aligned = registerOffset(offset);
  nVQAPALS100::tStatus status;
  io_->write32(aligned, value, status);
  vqerr::throwIfFailed(status);
}

void IoAccessorIoctl::readBlock(uint32_t offset, void* buffer, uint32_t byteCount, uint32_t elementSize,
                                uint32_t flag) {
  const uint32_t aligned = registerOffset(offset);
  nVQAPALS100::tStatus status;
  io_->readBlock(aligned, buffer, byteCount, elementSize, flag, status);
  vqerr::throwIfFailed(status);
}

void IoAccessorIoctl::writeBlock(uint32_t offset, const void* buffer, uint32_t byteCount, uint32_t elementSize,
                                 uint32_t flag) {
  const uint32_t aligned = registerOffset(offset);
  nVQAPALS100::tStatus status;
  // The driver only reads the caller's buffer for a write.
  io_->writeBlock(aligned, const_cast<void*>(buffer), byteCount, elementSize, flag, status);
  vqerr::throwIfFailed(status);
}

}  // namespace vqfpx::user
