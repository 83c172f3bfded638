// Whole-partition access to stored data. A partition is a numbered blob of
// bytes kept by an accessor, in a flash device of the module or as files in
// one folder, with a sequence number that a read reports and a write
// presents, so that a write based on a stale read can be refused.
#pragma once
#include <cstdint>
#include <string>

namespace dataaccesshal {

struct AccessorDescriptor {
  enum Type : int32_t { kFlash = 0, kFile = 1 };
  int32_t type = kFlash;
  // The flash device's name, or the name a file accessor was given.
  std::string name;
};

// Sizes, counts and lengths are in/out: the caller's capacity in, the amount
// needed or produced out; a null buffer asks only for the amount.
class DataAccessorInterface {
 public:
  virtual ~DataAccessorInterface();

  virtual void getDescriptor(AccessorDescriptor& descriptor) = 0;
  virtual void getPartitionList(uint32_t* ids, uint64_t* count) = 0;
  virtual void getPartitionPath(uint32_t partition, char* path, uint64_t* length) = 0;
  virtual void readPartition(uint32_t partition, void* buffer, uint64_t* size, uint32_t* sequence) = 0;
  virtual void writePartition(uint32_t partition, bool hardCopy, const void* data, uint64_t size,
                              uint32_t* sequence) = 0;
  virtual void flushPartition(uint32_t partition) = 0;
  virtual void deletePartition(uint32_t partition, uint32_t* sequence) = 0;

 protected:
  DataAccessorInterface() = default;
  DataAccessorInterface(const DataAccessorInterface&) = default;
  DataAccessorInterface& operator=(const DataAccessorInterface&) = default;
};

// The data-access session of a device: its accessors by index.
class DataAccessHALInterface {
 public:
  virtual ~DataAccessHALInterface();

  virtual void getAccessors(uint64_t* indices, uint64_t* count) = 0;
  virtual void getAccessorDescriptor(uint64_t accessor, AccessorDescriptor& descriptor) = 0;
  virtual void getPartitionList(uint64_t accessor, uint32_t* ids, uint64_t* count) = 0;
  virtual void getPartitionPath(uint64_t accessor, uint32_t partition, char* path, uint64_t* length) = 0;
  virtual void readPartition(uint64_t accessor, uint32_t partition, void* buffer, uint64_t* size,
                             uint32_t* sequence) = 0;
  virtual void writePartition(uint64_t accessor, uint32_t partition, bool hardCopy, const void* data, uint64_t size,
                              uint32_t* sequence) = 0;
  virtual void flushPartition(uint64_t accessor, uint32_t partition) = 0;
  virtual void deletePartition(uint64_t accessor, uint32_t partition, uint32_t* sequence) = 0;

 protected:
  DataAccessHALInterface() = default;
  DataAccessHALInterface(const DataAccessHALInterface&) = default;
  DataAccessHALInterface& operator=(const DataAccessHALInterface&) = default;
};

}  // namespace dataaccesshal
