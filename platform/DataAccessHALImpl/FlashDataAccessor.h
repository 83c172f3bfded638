// Partitions in one flash device of the module, through the flash
// operations of its RF platform object (which must outlive the accessor).
// The platform takes 32-bit sizes and counts: a capacity goes as its low
// 32 bits, a size to write above them is refused.
#pragma once
#include <string>

#include "platform/DataAccessHALImpl/DataAccessInterfaces.h"
#include "platform/RFPlatImpl/RFPlatInterface.h"

namespace dataaccesshal {

class FlashDataAccessor : public DataAccessorInterface {
 public:
  FlashDataAccessor(rfplat::RFPlatInterface* platform, std::string flashDevice);
  ~FlashDataAccessor() override;

  void getDescriptor(AccessorDescriptor& descriptor) override;
  void getPartitionList(uint32_t* ids, uint64_t* count) override;
  // Flash partitions have no path: the empty text.
  void getPartitionPath(uint32_t partition, char* path, uint64_t* length) override;
  void readPartition(uint32_t partition, void* buffer, uint64_t* size, uint32_t* sequence) override;
  void writePartition(uint32_t partition, bool hardCopy, const void* data, uint64_t size,
                      uint32_t* sequence) override;
  // Not supported.
  void flushPartition(uint32_t partition) override;
  void deletePartition(uint32_t partition, uint32_t* sequence) override;

 private:
  rfplat::FlashInterface* platform_;
  std::string flashDevice_;
};

}  // namespace dataaccesshal
