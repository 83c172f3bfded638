// The data-access session of a device: an ordered table of accessors,
// filled by its owner while it builds the session (index 0 the device's own
// calibration files, 1 the "Common" files, then one per flash device).
#pragma once
#include <memory>
#include <vector>

#include "platform/DataAccessHALImpl/DataAccessInterfaces.h"

namespace dataaccesshal {

class DataAccessHALSession : public DataAccessHALInterface {
 public:
  DataAccessHALSession() = default;
  ~DataAccessHALSession() override;

  // Appends an accessor; its index is its position.
  void addAccessor(std::unique_ptr<DataAccessorInterface> accessor);

  void getAccessors(uint64_t* indices, uint64_t* count) override;
  void getAccessorDescriptor(uint64_t accessor, AccessorDescriptor& descriptor) override;
  void getPartitionList(uint64_t accessor, uint32_t* ids, uint64_t* count) override;
  void getPartitionPath(uint64_t accessor, uint32_t partition, char* path, uint64_t* length) override;
  void readPartition(uint64_t accessor, uint32_t partition, void* buffer, uint64_t* size,
                     uint32_t* sequence) override;
  void writePartition(uint64_t accessor, uint32_t partition, bool hardCopy, const void* data, uint64_t size,
                      uint32_t* sequence) override;
  void flushPartition(uint64_t accessor, uint32_t partition) override;
  void deletePartition(uint64_t accessor, uint32_t partition, uint32_t* sequence) override;

 private:
  // -52005 for an index beyond the table.
  DataAccessorInterface& accessorAt(uint64_t index);

  std::vector<std::unique_ptr<DataAccessorInterface>> accessors_;
};

}  // namespace dataaccesshal
