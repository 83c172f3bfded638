// The byte-stream accessor through which whole partitions move between the
// store and where they are kept.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "status/vqapal/containers.h"

namespace SdiDataServer {

// Where the partitions of an accessor come from.
struct PartitionSource {
  int32_t location = 0;  // a PartitionLocation
  std::string deviceDescriptor;
};

// Every operation takes the partition id first. "version" is the accessor's
// sequence number of the partition; the accessor updates it. Failures are
// status exceptions.
class iBytestreamAccessor {
 public:
  virtual ~iBytestreamAccessor() = default;

  virtual std::vector<uint32_t> listPartitions() = 0;
  virtual const PartitionSource& getSource() const = 0;
  // Names where the partition is stored (for a partition file, its path).
  virtual std::string getLocationText(uint32_t partitionId) = 0;
  virtual uint32_t getPartitionVersion(uint32_t partitionId) = 0;
  // Fills bytes with the partition and returns their count (0: empty or
  // absent); sets version to the partition's.
  virtual uint64_t readPartition(uint32_t partitionId, sdihal::nVQAPAL000::tBasicString& bytes, uint32_t& version) = 0;
  // bytes is null when count is 0. Write mode 1 asks for a hard copy.
  virtual void writePartition(uint32_t partitionId, const char* bytes, uint64_t count, uint32_t writeMode,
                              uint32_t& version) = 0;
  virtual void erasePartition(uint32_t partitionId, uint32_t& version) = 0;
};

}  // namespace SdiDataServer
