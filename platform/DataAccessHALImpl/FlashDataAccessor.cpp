#include "platform/DataAccessHALImpl/FlashDataAccessor.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "platform/DataAccessHALImpl/PlatformErrors.h"

namespace dataaccesshal {

namespace {

template <class Narrow>
Narrow narrowed(uint64_t value) {
  if (value > static_cast<uint64_t>(std::numeric_limits<Narrow>::max())) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  return static_cast<Narrow>(value);
}

void requireFlashPointer(const void* pointer) {
  if (pointer == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

// The caller's sequence number itself goes to the platform: its value is
// sent, and the driver's answer reaches the caller also when the driver
// refuses the operation (a stale write learns the current number).
int32_t* asPlatformSequence(uint32_t* sequence) noexcept { return reinterpret_cast<int32_t*>(sequence); }

}  // namespace

FlashDataAccessor::FlashDataAccessor(rfplat::RFPlatInterface* platform, std::string flashDevice)
    : platform_(platform), flashDevice_(std::move(flashDevice)) {
  requireFlashPointer(platform_);
}

FlashDataAccessor::~FlashDataAccessor() = default;

void FlashDataAccessor::getDescriptor(AccessorDescriptor& descriptor) {
  descriptor.type = AccessorDescriptor::kFlash;
  descriptor.name = flashDevice_;
}

// The platform fills at most the array's capacity and answers the number of
// partitions, which may be larger: that number is the count.
void FlashDataAccessor::getPartitionList(uint32_t* ids, uint64_t* count) {
  requireFlashPointer(count);
  // The low 32 bits: never more than the array holds.
  auto listed = static_cast<uint32_t>(*count);
  platform_->getPartitionList(ids, &listed, flashDevice_.c_str());
  *count = listed;
}

void FlashDataAccessor::getPartitionPath(uint32_t /*partition*/, char* path, uint64_t* length) {
  requireFlashPointer(length);
  if (path != nullptr) {
    if (*length == 0) {
      VQ_DA_THROW_SECTION(kErrorReadBufferTooSmall);
    }
    path[0] = '\0';
  }
  *length = 1;
}

void FlashDataAccessor::readPartition(uint32_t partition, void* buffer, uint64_t* size, uint32_t* sequence) {
  requireFlashPointer(size);
  requireFlashPointer(sequence);
  // The platform's size field holds the low 32 bits of the capacity as they
  // are, never more than the buffer holds; its answer comes back widened.
  auto readSize = static_cast<uint32_t>(*size);
  platform_->readPartition2(partition, buffer, reinterpret_cast<int32_t*>(&readSize), flashDevice_.c_str(),
                            asPlatformSequence(sequence));
  *size = readSize;
}

void FlashDataAccessor::writePartition(uint32_t partition, bool hardCopy, const void* data, uint64_t size,
                                       uint32_t* sequence) {
  requireFlashPointer(sequence);
  // Cut to 32 bits, a larger partition would be stored short and reported
  // written: refused. The driver checks the data address itself.
  const uint32_t writeSize = narrowed<uint32_t>(size);
  platform_->writePartition2(partition, data, writeSize, hardCopy, flashDevice_.c_str(),
                             asPlatformSequence(sequence));
}

void FlashDataAccessor::flushPartition(uint32_t /*partition*/) { VQ_DA_THROW_SECTION(kErrorSoftwareFault); }

void FlashDataAccessor::deletePartition(uint32_t partition, uint32_t* sequence) {
  requireFlashPointer(sequence);
  platform_->deletePartition2(partition, flashDevice_.c_str(), asPlatformSequence(sequence));
}

}  // namespace dataaccesshal
