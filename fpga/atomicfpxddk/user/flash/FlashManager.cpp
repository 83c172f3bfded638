/*
 * Wraps the kit's flash proxy: each operation makes one proxy request and throws a failing status.
 * readWord throws only negative codes itself, after folding the two kernel codes for a missing
 * flash read into one not-supported code. It returns the read value whenever the code is zero or
 * positive.
 */
#include "fpga/atomicfpxddk/user/flash/FlashManager.h"

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqfpx {

namespace {
constexpr int32_t kFlashReadUnsupported = -63193;
constexpr int32_t kNoFlashRead[] = {-63171, -63170};
}  // namespace

void FlashManager::writeBlock(const std::vector<uint8_t>& image) {
  nVQAPALS100::tStatus status;
  // The request carries the low 32 bits of the length; the driver only reads
  // the image, never beyond its end.
  flash_->writeFlash(const_cast<uint8_t*>(image.data()), static_cast<uint32_t>(image.size()), status);
  vqerr::throwIfFailed(status);
}

void FlashManager::writeWord(uint32_t value) {
  nVQAPALS100::tStatus status;
  flash_->flashCommand51(value, status);
  vqerr::throwIfFailed(status);
}

uint32_t FlashManager::readWord() {
  nVQAPALS100::tStatus status;
  const uint32_t value = flash_->flashQuery52(status);
  int64_t code = status.code;
  for (const int32_t unsupported : kNoFlashRead) {
    if (code == unsupported) code = kFlashReadUnsupported;
  }
  if (code < 0) {
    throwErrorCode(code);
  }
  return value;
}

void FlashManager::execute() {
  nVQAPALS100::tStatus status;
  flash_->flashCommand53(status);
  vqerr::throwIfFailed(status);
}

}  // namespace vqfpx
