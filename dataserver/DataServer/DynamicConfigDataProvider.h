// The provider of one stored partition that is read and written whole
// through a byte-stream accessor. It keeps the parsed partition record and
// its last serialized form, knows whether its contents differ from what is
// stored, and writes them back on flush. Self-calibration partitions that
// cannot be read or parsed leave it empty instead of failing.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dataserver/DataServer/ConfigDataProvider.h"
#include "status/errors/StatusMessageLog.h"

namespace SdiDataServer {

class DynamicConfigDataProvider : public ConfigDataProvider {
 public:
  // Reads and parses the partition. A read that fails with
  // kErrorCorruptNonvolatileMemory on a partition of class 160, and a parse
  // that fails on class 160 or 176, give an empty provider (the parse
  // failure also posts a warning to the status log, which may be null).
  DynamicConfigDataProvider(bool deviceIndependent, uint32_t partitionId, iBytestreamAccessor& accessor,
                            uint32_t writeMode, sdiStatusHandling::iStatusMessageLog* statusLog);
  // Parses the bytes that the caller holds; the provider starts dirty.
  DynamicConfigDataProvider(bool deviceIndependent, uint32_t partitionId, iBytestreamAccessor& accessor,
                            std::span<const uint8_t> bytes, uint32_t writeMode,
                            sdiStatusHandling::iStatusMessageLog* statusLog);
  // Never writes.
  ~DynamicConfigDataProvider() override;

  void getPartitionBytes(std::vector<uint8_t>& output) override;
  PartitionDescription describePartition() override;
  void markModified() override;

  // Takes new partition bytes; the same bytes with the same write mode
  // change nothing.
  virtual void setPartitionBytes(const uint8_t* bytes, uint64_t count, uint32_t writeMode);
  // Writes the partition when it differs from what is stored, or always
  // when forced. A failed write leaves the provider dirty.
  virtual void flush(bool force);
  // Erases the stored partition and empties the provider; it stays dirty,
  // so a later flush writes a partition without items.
  virtual void erasePartition();
  // Reads the partition again when its stored version changed; true then.
  virtual bool refreshIfChanged();

  bool isDirty() const noexcept { return dirty_; }
  uint32_t version() const noexcept { return version_; }
  const CalDataC::Partition& partitionRecord() const noexcept { return partition_; }

 private:
  void loadPartition();
  // On failure the error passes on and the provider keeps what it took so far.
  void parsePartition(const uint8_t* bytes, uint64_t count);
  void serializeIfNeeded();
  void resetPartitionRecord(uint32_t partitionId);
  void becomeEmpty();
  void postCorruptionWarning();

  bool dirty_ = false;
  uint32_t writeMode_;
  std::unique_ptr<ByteVector> cachedBytes_;
  uint64_t lastSize_ = 0;
  CalDataC::Partition partition_;
  bool needsSerialize_ = true;
  uint32_t version_ = 0;
  sdiStatusHandling::iStatusMessageLog* statusLog_;
};

}  // namespace SdiDataServer
