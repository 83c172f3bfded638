// The waveform table, the best-fit allocator and the shared device storage.
#include <gtest/gtest.h>

#include <locale>
#include <string>

#include "status/errors/Exception.h"
#include "wgen/vqwgen/vqwgen_errors.h"
#include "wgen/vqwgen/waveform/DeviceSharedStorage.h"
#include "wgen/vqwgen/waveform/WaveformTable.h"

namespace {

using vqwgen::DeviceSharedStorage;
using vqwgen::MemoryBlockManager;
using Table = vqwgen::WaveformTable<vqwgen::WaveformEntry>;

// Runs call and returns a copy of the first vqerr::Exception it throws. If nothing is thrown it
// records a non-fatal failure and returns a default Exception, so the caller's checks on the
// result still run (and fail).
template <class Call>
vqerr::Exception failureOf(Call&& call) {
  try {
    call();
  } catch (vqerr::Exception& error) {
    // Copied, because the caught exception ends with the handler.
    return vqerr::Exception(error);
  }
  ADD_FAILURE() << "no failure";
  return vqerr::Exception();
}

// Substring search in the status text. The tests match fragments of its quoted
// "usage"/"value"/"file"/"line" items.
bool has(const vqerr::Exception& error, const std::string& text) {
  return std::string(error.status.text()).find(text) != std::string::npos;
}

// The prefix the table gives a generated name for an empty one, followed by a counter, as the
// tests below show.
const std::string kPrefix = "cef2f2637054ceca09186954adb08ad";

TEST(WaveformTable, NamesIgnoreCaseAndIdsCountAddsUntilClear) {
  Table table;
  EXPECT_EQ(table.add("Wave", 100)->lengthInSamples, 100u);
  EXPECT_TRUE(table.contains("WAVE"));
  // A name that differs only in case is a duplicate. The error quotes the spelling that was
  // refused, not the stored one.
  const auto duplicate = failureOf([&] { table.add("wAVE", 5); });
  EXPECT_EQ(duplicate.status.code, vqwgen::kErrorWaveformPreviouslyAllocated);
  EXPECT_TRUE(has(duplicate, "\"usage\":\"kUsageTypeWaveformName\",\"value\":\"wAVE\"")) << duplicate.status.text();

  table.add("b", 1);
  table.add("c", 1);
  // Ids so far are Wave 0, b 1 and c 2. Removing b frees nothing for reuse, and removing an absent
  // name throws nothing.
  table.remove("b");
  table.remove("not there");
  EXPECT_EQ(table.find("C")->id, 2);
  EXPECT_EQ(table.getMetaData("wave")->name, "Wave");
  // d gets id 3, not 1: ids count adds, not entries.
  table.add("d", 1);
  EXPECT_EQ(table.find("d")->id, 3);
  EXPECT_EQ(table.getMemoryAddresses().size(), 3u);

  const auto byId = failureOf([&] { table.findById(1); });
  EXPECT_EQ(byId.status.code, vqwgen_errors::kErrorSpecifiedWaveformNotFound);
  EXPECT_FALSE(has(byId, "kUsageTypeWaveformName"));
  // The reported location pins the table's source file and line, so moving that throw changes what
  // these checks expect.
  EXPECT_TRUE(has(byId, "\"file\":\"vqwgen/waveform/WaveformTable\",\"line\":275")) << byId.status.text();
  // Cast to const so that the const find overload is the one tested.
  const auto byName = failureOf([&] { static_cast<const Table&>(table).find("gone"); });
  EXPECT_EQ(byName.status.code, vqwgen_errors::kErrorSpecifiedWaveformNotFound);
  EXPECT_TRUE(has(byName, "\"value\":\"gone\""));
  EXPECT_TRUE(has(byName, "\"file\":\"vqwgen/waveform/WaveformTable\",\"line\":258")) << byName.status.text();

  table.clear();
  EXPECT_TRUE(table.getMemoryAddresses().empty());
  // After clear, id counting starts again from 0.
  table.add("again", 1);
  EXPECT_EQ(table.find("again")->id, 0);
}

TEST(WaveformTable, GeneratedNamesSkipTakenOnesWithoutMovingTheId) {
  Table table;
  // The first generated name uses counter 0. The explicit name then takes id 1, yet its text
  // equals the name counter 2 would generate. The next generated name skips to 3 while its entry
  // still gets id 2.
  EXPECT_EQ(table.add("", 1)->name, kPrefix + "0");
  table.add(kPrefix + "2", 1);  // id 1
  EXPECT_EQ(table.add("", 1)->name, kPrefix + "3");
  EXPECT_EQ(table.find(kPrefix + "3")->id, 2);
}

// A process whose global locale groups digits groups them in generated names too.
TEST(WaveformTable, GeneratedNamesFollowTheGlobalLocalesDigitGrouping) {
  // A facet that puts '.' between every single digit.
  struct EveryDigit : std::numpunct<char> {
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\1"; }
  };
  Table table;
  // Twelve adds make the next id 12.
  for (int i = 0; i < 12; ++i) table.add("w" + std::to_string(i), 1);
  // std::locale::global returns the locale it replaces, so it can be restored after one add.
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new EveryDigit));
  const std::string grouped = table.add("", 1)->name;
  std::locale::global(before);
  // 12 is written as "1.2" under the grouping locale, and as "13" after restoring the classic one.
  EXPECT_EQ(grouped, kPrefix + "1.2");
  EXPECT_EQ(table.add("", 1)->name, kPrefix + "13");
}

TEST(WaveformTable, WeakMetaDataExpiresWithTheEntryAndCleanupRemovesUnlessDismissed) {
  Table table;
  // A clean-up refers to the name it removes: the names outlive them.
  const std::string w = "w";
  const std::string x = "x";
  table.add(w, 1);
  const auto weak = table.getWeakMetaData(w);
  EXPECT_FALSE(weak.expired());
  { auto cleanup = vqwgen::ScopeExitCleanupOperation::removing(table, w); }
  EXPECT_FALSE(table.contains(w));
  EXPECT_TRUE(weak.expired());
  table.add(x, 1);
  {
    auto cleanup = vqwgen::ScopeExitCleanupOperation::removing(table, x);
    // Once dismissed, destruction leaves x in the table.
    cleanup->dismiss();
  }
  EXPECT_TRUE(table.contains(x));
}

using Blocks = std::vector<std::pair<uint64_t, uint64_t>>;
// Flattens a block map, in key order, into (address, size) pairs for comparison.
Blocks blocksOf(const std::map<uint64_t, MemoryBlockManager::Block>& map) {
  Blocks blocks;
  for (const auto& [address, block] : map) blocks.emplace_back(block.address, block.size);
  return blocks;
}

TEST(MemoryBlockManager, BestFitTakesTheHighestOfEqualSmallestBlocksAtItsLowEnd) {
  // 1000 bytes with 10-byte alignment. The trailing comments give each block's address.
  MemoryBlockManager manager(1000, 10);
  const uint64_t a = manager.allocateBlock(100);  // 0
  const uint64_t b = manager.allocateBlock(10);   // 100
  const uint64_t c = manager.allocateBlock(40);   // 110
  const uint64_t d = manager.allocateBlock(10);   // 150
  const uint64_t e = manager.allocateBlock(40);   // 160
  manager.allocateBlock(800);                     // 200: memory full
  EXPECT_EQ(manager.getLargestFreeBlockSize(), 0u);
  manager.freeBlock(a);
  EXPECT_EQ(manager.getLargestFreeBlockSize(), 100u);
  manager.freeBlock(c);
  manager.freeBlock(e);
  // Free blocks are 0/100, 110/40 and 160/40. Best fit for 30 is a 40 block, and of the two the
  // higher one at 160 is taken. The 30 bytes come from its low end, which leaves 190/10.
  EXPECT_EQ(manager.allocateBlock(30), 160u);
  EXPECT_EQ(blocksOf(manager.freeBlocks()), (Blocks{{0, 100}, {110, 40}, {190, 10}}));
  // Freeing between two free neighbours leaves one block over all three.
  manager.freeBlock(b);
  // Block b, 100/10, joins 0/100 and 110/40 into 0/150.
  EXPECT_EQ(blocksOf(manager.freeBlocks()), (Blocks{{0, 150}, {190, 10}}));
  EXPECT_EQ(manager.getLargestFreeBlockSize(), 150u);
  manager.freeBlock(d);
  // Block d, 150/10, extends 0/150 to 0/160. 190/10 stays apart because 160..190 is in use.
  EXPECT_EQ(blocksOf(manager.freeBlocks()), (Blocks{{0, 160}, {190, 10}}));
}

TEST(MemoryBlockManager, BrokenPreconditionsAreReportedAndChangeNothing) {
  // 1005 bytes with 10-byte alignment leaves 1000 usable.
  MemoryBlockManager manager(1005, 10);
  EXPECT_EQ(manager.getLargestFreeBlockSize(), 1000u);  // the remainder lies outside every block
  const uint64_t a = manager.allocateBlock(500);
  // Each call breaks a precondition. 501 exceeds the 500-byte free block. 10 is not the start of
  // any block. 500 starts the free block rather than a used one.
  for (auto call : {+[](MemoryBlockManager& m) { m.allocateBlock(501); },
                    +[](MemoryBlockManager& m) { m.freeBlock(10); }, +[](MemoryBlockManager& m) { m.freeBlock(500); }}) {
    const auto error = failureOf([&] { call(manager); });
    EXPECT_EQ(error.status.code, vqmxl::kErrorSoftwareFault);
    EXPECT_TRUE(has(error, "internal_sdi_hal24u"));
  }
  manager.freeBlock(a);
  const auto twice = failureOf([&] { manager.freeBlock(a); });
  EXPECT_EQ(twice.status.code, vqmxl::kErrorSoftwareFault);
  // After the refused double free there is still one free block of 1000 and no used block, so
  // nothing changed.
  EXPECT_EQ(blocksOf(manager.freeBlocks()), (Blocks{{0, 1000}}));
  EXPECT_TRUE(manager.usedBlocks().empty());
}

vqwgen::HWTraits traits(uint64_t memorySize) {
  vqwgen::HWTraits t{};
  t.memorySize = memorySize;
  t.memoryWordBits = 64;  // 8-byte alignment
  t.bitsPerSample = 32;   // 4 bytes per sample
  t.downloadElementBits = 128;
  t.sampleQuantum = 8;
  t.allocationQuantum = 2;
  return t;
}

TEST(DeviceSharedStorage, AllocationFitsTheLargestBlockExactlyAndReportsIt) {
  DeviceSharedStorage storage(traits(800));
  Table table;
  // Blocks a and b fill the 800 bytes. Freeing address 0 leaves a 400-byte hole, so 101 samples
  // (404 bytes) fails and reports 400 as the largest block.
  storage.allocateWaveformMemory(table, "a", 100);  // 400 bytes
  EXPECT_EQ(table.getMetaData("a")->memoryAddress, 0u);
  storage.allocateWaveformMemory(table, "b", 99);  // 396, rounded up to 400
  EXPECT_EQ(table.getMetaData("b")->memoryAddress, 400u);
  storage.freeWaveformMemory(0);
  const auto error = failureOf([&] { storage.allocateWaveformMemory(table, "c", 101); });
  EXPECT_EQ(error.status.code, vqwgen_errors::kErrorTotalWaveformSizeExceedAllocatedSizeInFPGA);
  EXPECT_TRUE(has(error, "\"usage\":\"kUsageTypeLargestAvailMemoryBlock\",\"value\":\"400\",\"value_type\":\"uint64_t\""))
      << error.status.text();
  EXPECT_FALSE(table.contains("c"));
  // A name already in the table fails there and allocates nothing.
  EXPECT_EQ(failureOf([&] { storage.allocateWaveformMemory(table, "B", 1); }).status.code,
            vqwgen::kErrorWaveformPreviouslyAllocated);
  // 400 free bytes at 4 bytes per sample give 100 samples. Freeing 400 joins the two halves into
  // 800 bytes, or 200 samples.
  EXPECT_EQ(storage.getMaxWaveformSizeInSamples(), 100u);
  storage.freeWaveformMemories({400});
  EXPECT_EQ(storage.getMaxWaveformSizeInSamples(), 200u);
}

TEST(DeviceSharedStorage, MaximumSizeStaysBelowFourGigabytesOfSamples) {
  DeviceSharedStorage storage(traits(uint64_t{1} << 36));
  // 2^36 bytes would hold 2^34 samples, but the maximum is capped at 2^32 bytes / 4 - 1 =
  // 1073741823 samples.
  EXPECT_EQ(storage.getMaxWaveformSizeInSamples(), (uint64_t{1} << 32) / 4 - 1);
}

// Traits are kept as the device reports them. The memory is rounded down to
// whole words: an alignment of 0 bytes gives no usable size, and the maximum
// size and an allocation report the word width, the table unchanged; a
// sample width of 0 bytes fails where the maximum size would divide by it.
TEST(DeviceSharedStorage, ZeroWidthsAreKeptAndFailOnlyWhereUsed) {
  vqwgen::HWTraits t = traits(1005);
  // 7 bits make 0 whole bytes per word.
  t.memoryWordBits = 7;
  DeviceSharedStorage unaligned(t);
  Table table;
  const auto allocation = failureOf([&] { unaligned.allocateWaveformMemory(table, "a", 99); });
  EXPECT_EQ(allocation.status.code, vqmxl::kErrorSoftwareFault);
  EXPECT_TRUE(has(allocation, "zero generation trait: memoryWordBits")) << allocation.status.text();
  EXPECT_FALSE(table.contains("a"));
  const auto maximum = failureOf([&] { unaligned.getMaxWaveformSizeInSamples(); });
  EXPECT_TRUE(has(maximum, "zero generation trait: memoryWordBits")) << maximum.status.text();
  // A manager with 0-byte alignment fails on use and lists no free block.
  MemoryBlockManager whole(1005, 0);
  EXPECT_TRUE(has(failureOf([&] { whole.getLargestFreeBlockSize(); }), "zero generation trait: memoryWordBits"));
  EXPECT_TRUE(has(failureOf([&] { whole.allocateBlock(8); }), "zero generation trait: memoryWordBits"));
  EXPECT_TRUE(whole.freeBlocks().empty());
  // One byte per word: nothing is rounded off.
  MemoryBlockManager bytes(1005, 1);
  EXPECT_EQ(bytes.getLargestFreeBlockSize(), 1005u);

  t = traits(800);
  // 4 bits make 0 whole bytes per sample.
  t.bitsPerSample = 4;
  DeviceSharedStorage narrow(t);
  const auto error = failureOf([&] { narrow.getMaxWaveformSizeInSamples(); });
  EXPECT_EQ(error.status.code, vqmxl::kErrorSoftwareFault);
  EXPECT_TRUE(has(error, "zero generation trait: bitsPerSample")) << error.status.text();
}

TEST(DeviceSharedStorage, EnginesOnOneDeviceNameShareUntilTheLastGoes) {
  // A device name that was seen before returns the same storage, and the traits of the later
  // request (16 bytes) are not used. Names match case-sensitively, and an empty name gives a new
  // storage on every call.
  auto first = DeviceSharedStorage::getForDevice(traits(800), "dev-share");
  auto second = DeviceSharedStorage::getForDevice(traits(16), "dev-share");
  EXPECT_EQ(first, second);
  EXPECT_NE(DeviceSharedStorage::getForDevice(traits(800), "DEV-share"), first);
  EXPECT_NE(DeviceSharedStorage::getForDevice(traits(800), ""), DeviceSharedStorage::getForDevice(traits(800), ""));
  Table table;
  first->allocateWaveformMemory(table, "w", 50);
  // 50 samples (200 bytes) taken through first leave 600 bytes, or 150 samples, visible through
  // second.
  EXPECT_EQ(second->getMaxWaveformSizeInSamples(), 150u);

  int engine = 0, other = 0;
  EXPECT_TRUE(first->setOwner(&engine));
  // Setting the owner that is already held returns false. A different owner, or null, returns
  // true.
  EXPECT_FALSE(second->setOwner(&engine));
  EXPECT_TRUE(second->setOwner(&other));
  EXPECT_TRUE(second->setOwner(nullptr));

  first.reset();
  second.reset();
  // Once both shared pointers are gone, the name yields a new storage with all 800 bytes free.
  auto fresh = DeviceSharedStorage::getForDevice(traits(800), "dev-share");
  EXPECT_EQ(fresh->getMaxWaveformSizeInSamples(), 200u);
}

}  // namespace
