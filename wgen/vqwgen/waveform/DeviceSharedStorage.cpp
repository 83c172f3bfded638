/*
 * Splits a device's sample memory into blocks that sit in two address-keyed maps, one free and one
 * used, and caches the largest free block. Allocation takes the smallest fitting block, and
 * freeing merges the block with contiguous neighbours. DeviceSharedStorage owns one allocator per
 * device name through a registry of weak pointers. Under its allocation mutex, it adds a waveform
 * to a table and then reserves its memory, taking the table entry back out if the reservation
 * fails.
 */
#include "wgen/vqwgen/waveform/DeviceSharedStorage.h"

#include "status/errors/Exception.h"
#include "wgen/vqwgen/vqwgen_errors.h"

namespace vqwgen {

namespace {

// Every precondition failure here is raised as the software-fault code, with `what` as its
// comment.
[[noreturn]] void brokenPrecondition(const char* what) {
  vqerr::throwCode(vqmxl::kErrorSoftwareFault, VQERR_LOCATION_OF(vqmxl::kErrorSoftwareFault, kEngineComponent),
                   [&](vqerr::Status& status) { vqerr::translatorWriter(status).addComment(what); });
}

// The alignment is the device's memory word width in bytes.
[[noreturn]] void noAlignment() {
  // If this call returns, the software fault follows, so the function never returns.
  divisorTrait(0, "memoryWordBits");
  brokenPrecondition("waveform memory without an alignment");
}

}  // namespace

MemoryBlockManager::MemoryBlockManager(uint64_t memorySize, uint32_t alignment)
    : memorySize_(memorySize), alignment_(alignment) {
  // Builds the single initial free block.
  reset();
}

void MemoryBlockManager::reset() {
  free_.clear();
  used_.clear();
  largest_ = {0, 0};
  if (alignment_ == 0) {
    return;  // no usable size: see getLargestFreeBlockSize
  }
  // For example, 1000 bytes with a 64-byte alignment leave 960 usable.
  const uint64_t usable = memorySize_ / alignment_ * alignment_;
  largest_ = {0, usable};
  if (usable != 0) {
    free_.emplace(0, largest_);
  } else {
    // Memory smaller than one alignment unit leaves no free block and a largest size of 0.
    largest_ = {0, 0};
  }
}

void MemoryBlockManager::findLargest() noexcept {
  largest_ = {0, 0};
  // Ties keep the lowest address, because the comparison is strict.
  for (const auto& [address, block] : free_) {
    if (block.size > largest_.size) largest_ = block;
  }
}

void MemoryBlockManager::takeIfLarger(const Block& block) noexcept {
  if (block.size > largest_.size) largest_ = block;
}

uint64_t MemoryBlockManager::getLargestFreeBlockSize() const {
  if (alignment_ == 0) {
    noAlignment();
  }
  return largest_.size;
}

uint64_t MemoryBlockManager::allocateBlock(uint64_t size) {
  if (alignment_ == 0) {
    noAlignment();
  }
  // After this check a fitting block exists, so the search below always finds a candidate. The
  // size is not rounded here; callers round it.
  if (size == 0 || size > largest_.size) {
    brokenPrecondition("waveform memory request larger than every free block, or empty");
  }
  auto candidate = free_.end();
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    // Using `<=` lets a later, higher-addressed block of equal size replace an earlier one.
    if (it->second.size >= size && (candidate == free_.end() || it->second.size <= candidate->second.size)) {
      candidate = it;
    }
  }
  // Copied because the node is moved or changed below.
  const Block chosen = candidate->second;
  // The chosen block's node moves between the maps (an exact fit) or is
  // renamed to the remainder: only the used entry of a split is allocated,
  // and that happens before anything changes.
  if (chosen.size > size) {
    used_.emplace(chosen.address, Block{chosen.address, size});
    auto remainder = free_.extract(candidate);
    remainder.key() = chosen.address + size;
    remainder.mapped() = Block{chosen.address + size, chosen.size - size};
    free_.insert(std::move(remainder));
  } else {
    auto whole = free_.extract(candidate);
    used_.insert(std::move(whole));
  }
  // The other free blocks are unchanged, so a rescan is needed only when the cached largest block
  // was the one consumed.
  if (chosen.address == largest_.address) {
    findLargest();
  }
  return chosen.address;
}

void MemoryBlockManager::freeBlock(uint64_t address) {
  const auto usedBlock = used_.find(address);
  if (usedBlock == used_.end()) {
    brokenPrecondition("waveform memory freed at an address that starts no allocated block");
  }
  Block current = usedBlock->second;
  // The used entry's node moves to the free map: nothing is allocated.
  auto it = free_.insert(used_.extract(usedBlock)).position;
  // Makes the freed block the largest when it is the only free block, shares the cached largest's
  // address or is bigger.
  if (free_.size() == 1 || current.address == largest_.address || current.size > largest_.size) {
    largest_ = current;
  }
  if (it != free_.begin()) {
    auto lower = std::prev(it);
    // For example, freeing [64,128) next to a free [0,64) leaves one free block [0,128).
    if (lower->second.address + lower->second.size == current.address) {
      lower->second.size += current.size;
      free_.erase(it);
      it = lower;
      current = lower->second;
      takeIfLarger(current);
    }
  }
  auto upper = std::next(it);
  // Also merges with a contiguous block above, so up to three blocks become one.
  if (upper != free_.end() && current.address + current.size == upper->second.address) {
    it->second.size += upper->second.size;
    free_.erase(upper);
    current = it->second;
    takeIfLarger(current);
  }
}

DeviceSharedStorage::DeviceSharedStorage(const HWTraits& traits)
    : traits_(traits), allocator_(traits.memorySize, bytesPerMemoryWord(traits)) {}

std::shared_ptr<DeviceSharedStorage> DeviceSharedStorage::getForDevice(const HWTraits& traits,
                                                                       const std::string& deviceName) {
  // Function-local statics shared by every engine; the mutex serialises lookup and creation.
  static std::mutex registryMutex;
  static std::map<std::string, std::weak_ptr<DeviceSharedStorage>> registry;
  std::lock_guard<std::mutex> lock(registryMutex);
  if (deviceName.empty()) {
    return std::make_shared<DeviceSharedStorage>(traits);
  }
  // operator[] inserts an empty weak entry for a new name. Expired entries are reused and are
  // never erased.
  std::weak_ptr<DeviceSharedStorage>& entry = registry[deviceName];
  // While a storage lives, later callers get it and their traits are ignored.
  if (auto live = entry.lock()) {
    return live;
  }
  auto created = std::make_shared<DeviceSharedStorage>(traits);
  entry = created;
  return created;
}

uint32_t DeviceSharedStorage::getMaxWaveformSizeInSamples() {
  std::lock_guard<std::mutex> lock(allocationMutex_);
  const uint64_t largest = allocator_.getLargestFreeBlockSize();
  const uint64_t perSample = sampleBytesDivisor(traits_);
  const uint64_t bySize = largest / perSample;
  // Caps the result so that its byte count stays below 2^32. For 2 bytes per sample the cap is
  // 2147483647.
  const uint64_t byCount = (uint64_t{1} << 32) / perSample - 1;
  return static_cast<uint32_t>(bySize < byCount ? bySize : byCount);
}

void DeviceSharedStorage::allocateWaveformMemory(WaveformTableInterface& table, const std::string& name,
                                                 uint32_t samples) {
  std::lock_guard<std::mutex> lock(allocationMutex_);
  // A zero alignment already throws here, so the rounding below never runs with alignment 0.
  const uint64_t largest = allocator_.getLargestFreeBlockSize();
  const uint64_t alignment = allocator_.getAlignment();
  // For example, 100 samples at 2 bytes are 200 bytes, which round up to 256 with a 64-byte
  // alignment.
  uint64_t bytes = uint64_t{bytesPerSample(traits_)} * samples;
  if (alignment != 0 && bytes % alignment != 0) {
    bytes += alignment - bytes % alignment;
  }
  // Zero samples pass this check and then fail in allocateBlock, where the clean-up removes the
  // entry again.
  if (bytes > largest) {
    vqerr::throwWithItems(vqwgen_errors::kErrorTotalWaveformSizeExceedAllocatedSizeInFPGA,
                          VQERR_LOCATION_OF(vqwgen_errors::kErrorTotalWaveformSizeExceedAllocatedSizeInFPGA,
                                            kEngineComponent),
                          [&](vqerr::ElaborationWriter w) { w.addUsageUInt64("kUsageTypeLargestAvailMemoryBlock", largest); });
  }
  // A duplicate name throws here, before any memory is touched.
  WaveformMetaData* metaData = table.add(name, samples);
  // The clean-up removes the entry under the name the entry holds (a
  // generated one when the name was empty), kept alive by the entry, which
  // this holds until the removal is over. A clean-up that cannot be made
  // has the entry go at once.
  const std::shared_ptr<WaveformEntry> added = table.find(metaData->name);
  std::shared_ptr<ScopeExitCleanupOperation> cleanup;
  try {
    cleanup = ScopeExitCleanupOperation::removing(table, added->metaData->name);
  } catch (...) {
    table.remove(added->metaData->name);
    throw;
  }
  // The block fits because the size was checked against the largest block under the same lock.
  metaData->memoryAddress = allocator_.allocateBlock(bytes);
  // Keeps the entry; without this, the clean-up would remove it when it is destroyed.
  cleanup->dismiss();
}

void DeviceSharedStorage::freeWaveformMemory(uint64_t address) {
  std::lock_guard<std::mutex> lock(allocationMutex_);
  allocator_.freeBlock(address);
}

void DeviceSharedStorage::freeWaveformMemories(const std::vector<uint64_t>& addresses) {
  std::lock_guard<std::mutex> lock(allocationMutex_);
  // A bad address throws part-way, and the addresses before it stay freed.
  for (uint64_t address : addresses) allocator_.freeBlock(address);
}

bool DeviceSharedStorage::setOwner(const void* engine) noexcept {
  // Passing the current owner changes nothing.
  if (engine == owner_) return false;
  owner_ = engine;
  return true;
}

}  // namespace vqwgen
