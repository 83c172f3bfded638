// The device storage's waveform allocation when memory runs out while the new
// table entry is being given its memory: the entry goes again and the
// allocator is untouched, so the next waveforms get ranges of their own.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "tests/alloc/FailingAllocator.h"
#include "wgen/vqwgen/waveform/DeviceSharedStorage.h"
#include "wgen/vqwgen/waveform/WaveformTable.h"

namespace {

namespace alloc = vqtest::alloc;
using vqwgen::DeviceSharedStorage;
using vqwgen::WaveformMetaData;
using Table = vqwgen::WaveformTable<vqwgen::WaveformEntry>;

// 8-byte words, 4-byte samples, 800 bytes of memory.
vqwgen::HWTraits traits() {
  vqwgen::HWTraits t{};
  t.memorySize = 800;
  t.memoryWordBits = 64;
  t.bitsPerSample = 32;
  t.downloadElementBits = 128;
  t.sampleQuantum = 8;
  t.allocationQuantum = 2;
  return t;
}

// The session's table, with a plan armed right after an entry is added: the
// first allocation after that fails.
class FailingAfterAdd final : public vqwgen::WaveformTableInterface {
 public:
  explicit FailingAfterAdd(Table& table) : table_(table) {}
  void armAfterAdd(bool arm) { arm_ = arm; }

  WaveformMetaData* add(const std::string& name, uint32_t samples) override {
    WaveformMetaData* added = table_.add(name, samples);
    if (arm_) alloc::failAt(1, alloc::Scope::kThisThread);
    return added;
  }
  WaveformMetaData* getMetaData(const std::string& name) override { return table_.getMetaData(name); }
  const WaveformMetaData* getMetaData(const std::string& name) const override {
    return std::as_const(table_).getMetaData(name);
  }
  std::weak_ptr<WaveformMetaData> getWeakMetaData(const std::string& name) const override {
    return table_.getWeakMetaData(name);
  }
  bool contains(const std::string& name) const override { return table_.contains(name); }
  void remove(const std::string& name) override { table_.remove(name); }
  void clear() override { table_.clear(); }
  std::vector<uint64_t> getMemoryAddresses() const override { return table_.getMemoryAddresses(); }
  std::shared_ptr<vqwgen::WaveformEntry> find(const std::string& name) override { return table_.find(name); }
  std::shared_ptr<const vqwgen::WaveformEntry> find(const std::string& name) const override {
    return std::as_const(table_).find(name);
  }
  std::shared_ptr<vqwgen::WaveformEntry> findById(int32_t id) const override { return table_.findById(id); }

 private:
  Table& table_;
  bool arm_ = false;
};

// Whether the allocation ran out of memory (else it succeeded).
bool ranOut(DeviceSharedStorage& storage, vqwgen::WaveformTableInterface& table, const std::string& name,
            uint32_t samples) {
  try {
    storage.allocateWaveformMemory(table, name, samples);
  } catch (const std::bad_alloc&) {
    alloc::disarm();
    return true;
  }
  alloc::disarm();
  return false;
}

struct Range {
  uint64_t start;
  uint64_t end;
};

Range rangeOf(const Table& table, const std::string& name) {
  const WaveformMetaData& waveform = *table.getMetaData(name);
  return {waveform.memoryAddress, waveform.memoryAddress + uint64_t{waveform.lengthInSamples} * 4};
}

bool overlap(Range a, Range b) { return a.start < b.end && b.start < a.end; }

// The clean-up's allocation is the first after the entry is added, for a
// name of any length (the clean-up takes no copy of it). Its failing leaves
// no entry and no block: the full memory stays free, and the next two
// waveforms lie at 0 and after it. Without a failure the waveform takes the
// memory from 0 and the next two follow it.
TEST(WaveformMemoryUnderAllocationFailure, AnEntryWhoseMemoryCannotBeGivenLeavesTableAndAllocatorAsTheyWere) {
  struct Case {
    std::string name;
    bool failAfterAdd;
  };
  const Case cases[] = {
      {"a-waveform-named-beyond-the-short-buffer", true},
      {std::string(511, 'w'), true},
      {"short", true},
      {"short", false},
      {"a-waveform-named-beyond-the-short-buffer", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.failAfterAdd ? ", failing after the add" : ""));
    DeviceSharedStorage storage(traits());
    Table table;
    FailingAfterAdd failing(table);
    failing.armAfterAdd(c.failAfterAdd);
    alloc::failAt(0, alloc::Scope::kThisThread);
    EXPECT_EQ(ranOut(storage, failing, c.name, 50), c.failAfterAdd);
    EXPECT_EQ(alloc::fired(), c.failAfterAdd);
    failing.armAfterAdd(false);

    EXPECT_EQ(table.contains(c.name), !c.failAfterAdd);
    EXPECT_EQ(table.getMemoryAddresses().size(), c.failAfterAdd ? 0u : 1u);
    EXPECT_EQ(storage.getMaxWaveformSizeInSamples(), c.failAfterAdd ? 200u : 150u);

    storage.allocateWaveformMemory(table, "next-1", 50);
    storage.allocateWaveformMemory(table, "next-2", 50);
    const uint64_t first = c.failAfterAdd ? 0 : 200;
    EXPECT_EQ(table.getMetaData("next-1")->memoryAddress, first);
    EXPECT_EQ(table.getMetaData("next-2")->memoryAddress, first + 200);
    EXPECT_FALSE(overlap(rangeOf(table, "next-1"), rangeOf(table, "next-2")));
    if (!c.failAfterAdd) {
      EXPECT_EQ(table.getMetaData(c.name)->memoryAddress, 0u);
      EXPECT_FALSE(overlap(rangeOf(table, c.name), rangeOf(table, "next-1")));
    }
    // The name failed on is free for the same allocation again.
    if (c.failAfterAdd) {
      storage.allocateWaveformMemory(table, c.name, 50);
      EXPECT_EQ(table.getMetaData(c.name)->memoryAddress, 400u);
    }
  }
}

// Every allocation of one waveform allocation fails in turn, for a long name
// and a short one, with a waveform already in place: a failed run leaves the
// table with that waveform alone and the rest of the memory free. Only the
// table's own copies of the name take more memory for a long name than for
// a short one.
TEST(WaveformMemoryUnderAllocationFailure, EveryAllocationOfAnAllocationFailsInTurn) {
  std::vector<uint64_t> allocations;
  for (const std::string& name : {std::string("a-waveform-named-beyond-the-short-buffer"), std::string("short")}) {
    bool completed = false;
    uint64_t n = 1;
    for (; n < 64 && !completed; ++n) {
      SCOPED_TRACE(name + ", allocation " + std::to_string(n));
      DeviceSharedStorage storage(traits());
      Table table;
      storage.allocateWaveformMemory(table, "before", 50);
      alloc::failAt(n, alloc::Scope::kThisThread);
      const bool failed = ranOut(storage, table, name, 50);
      EXPECT_EQ(failed, alloc::fired());
      completed = !failed;
      EXPECT_EQ(table.contains(name), !failed);
      EXPECT_EQ(storage.getMaxWaveformSizeInSamples(), failed ? 150u : 100u);
      storage.allocateWaveformMemory(table, "next", 50);
      EXPECT_EQ(table.getMetaData("next")->memoryAddress, failed ? 200u : 400u);
    }
    EXPECT_TRUE(completed);
    allocations.push_back(n - 2);
  }
  // The table's key and the entry's name.
  EXPECT_EQ(allocations[0], allocations[1] + 2);
}

}  // namespace
