// Waveform memory: a best-fit allocator of the device's sample memory with
// coalescing on free, and the per-device storage that owns it with the
// allocation and device locks, shared by every engine opened on one device
// name through a process-wide registry.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "wgen/vqwgen/hwControl/HWRecords.h"
#include "wgen/vqwgen/waveform/WaveformTable.h"

namespace vqwgen {

class MemoryBlockManagerInterface {
 public:
  virtual ~MemoryBlockManagerInterface() = default;
  virtual uint64_t getLargestFreeBlockSize() const = 0;
  virtual uint32_t getAlignment() const = 0;
  virtual uint64_t allocateBlock(uint64_t size) = 0;
  virtual void freeBlock(uint64_t address) = 0;
  virtual void reset() = 0;
};

class MemoryBlockManager final : public MemoryBlockManagerInterface {
 public:
  struct Block {
    uint64_t address;
    uint64_t size;
  };

  MemoryBlockManager(uint64_t memorySize, uint32_t alignment);

  // The memory is rounded down to whole alignment units; an alignment of 0
  // (a word width the device reports below 8 bits) gives no usable size, and
  // this and every allocation report that width instead.
  uint64_t getLargestFreeBlockSize() const override;
  uint32_t getAlignment() const override { return alignment_; }
  // The smallest free block that fits (the highest of equal ones), from its
  // low end. A request above the largest free block is a software fault.
  uint64_t allocateBlock(uint64_t size) override;
  // A start that is not a used block's is a software fault.
  void freeBlock(uint64_t address) override;
  void reset() override;

  const std::map<uint64_t, Block>& freeBlocks() const noexcept { return free_; }
  const std::map<uint64_t, Block>& usedBlocks() const noexcept { return used_; }
  Block largestFreeBlock() const noexcept { return largest_; }

 private:
  void findLargest() noexcept;
  void takeIfLarger(const Block& block) noexcept;

  uint64_t memorySize_;
  uint32_t alignment_;
  Block largest_{0, 0};
  std::map<uint64_t, Block> free_;
  std::map<uint64_t, Block> used_;
};

class DeviceSharedStorage {
 public:
  // Keeps the traits as given; a zero one fails only where it is divided by.
  explicit DeviceSharedStorage(const HWTraits& traits);

  // The storage of that device name, created from `traits` when none lives;
  // an empty name always gives a storage of its own.
  static std::shared_ptr<DeviceSharedStorage> getForDevice(const HWTraits& traits, const std::string& deviceName);

  std::unique_lock<std::mutex> lockDevice() { return std::unique_lock<std::mutex>(deviceMutex_); }
  uint32_t getMaxWaveformSizeInSamples();
  // Adds the waveform to the table and gives it memory; a failure leaves
  // both as they were.
  void allocateWaveformMemory(WaveformTableInterface& table, const std::string& name, uint32_t samples);
  void freeWaveformMemory(uint64_t address);
  void freeWaveformMemories(const std::vector<uint64_t>& addresses);
  // True when the owner changed.
  bool setOwner(const void* engine) noexcept;

  const HWTraits& traits() const noexcept { return traits_; }

 private:
  HWTraits traits_;
  MemoryBlockManager allocator_;
  std::mutex allocationMutex_;
  std::mutex deviceMutex_;
  const void* owner_ = nullptr;
};

}  // namespace vqwgen
