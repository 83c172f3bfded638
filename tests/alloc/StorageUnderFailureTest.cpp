// What runs out of memory part-way must leave its state whole: the
// waveform memory's blocks, a partition file and its sequence number, a
// lockable file and its lock, a configuration file's transaction, and the
// two indexes of a configuration data provider. Each test fails every allocation of one
// operation in turn (on the test's thread) and checks the state after each.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "caldata/CalDataC/RawBytes.h"
#include "caldata/CalDataC/Redirect.h"
#include "dataserver/DataServer/CalDataStructWrapper.h"
#include "dataserver/DataServer/ConfigDataProvider.h"
#include "dataserver/DataServer/ConfigDataUtilities.h"
#include "platform/DataAccessHALImpl/FileDataAccessor.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"
#include "status/vqafa/DirectoryMonitor.h"
#include "status/vqjsonconfig/Configuration.h"
#include "status/vqjsonconfig/LockableFile.h"
#include "status/vqjsonconfig/SynchronizedConfiguration.h"
#include "status/vqjsonlh/jsonlh.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/status/vqjsonconfig/JsonConfigTestSupport.h"
#include "wgen/vqwgen/waveform/DeviceSharedStorage.h"

namespace {

// Counts what a transaction tells its listener (without allocating).
class CountingListener final : public vqjsonconfig::UpdateableInterface {
 public:
  void update(const vqjsonconfig::ConfigurationData&) override { ++updates; }
  int updates = 0;
};

namespace alloc = vqtest::alloc;
namespace fs = std::filesystem;

constexpr int32_t kMemoryFull = -52000;
constexpr int32_t kSoftwareFault = -52003;

// How an operation ended: 0, a status code, or kMemoryFull for bad_alloc.
// Anything else propagates and fails the test. (A template: wrapping the
// operation would allocate.)
template <class Operation>
int32_t outcomeOf(Operation&& operation) {
  try {
    operation();
    return 0;
  } catch (const std::bad_alloc&) {
    return kMemoryFull;
  } catch (const vqerr::ExceptionBase& failure) {
    return failure.status.code;
  }
}

// How an operation ended with the n-th allocation of the family failing:
// as outcomeOf, and the status text of a status exception (read once the
// plan is disarmed: reading allocates).
template <class Operation>
std::pair<int32_t, std::string> refusalUnder(uint64_t n, alloc::Family family, Operation&& operation) {
  std::pair<int32_t, std::string> outcome{0, ""};
  alloc::failAt(n, alloc::Scope::kThisThread, family);
  try {
    operation();
  } catch (const std::bad_alloc&) {
    outcome.first = kMemoryFull;
  } catch (const vqerr::ExceptionBase& failure) {
    outcome.first = failure.status.code;
    alloc::disarm();
    outcome.second = failure.status.text();
  }
  alloc::disarm();
  return outcome;
}

// Runs `attempt(n)` for n = 1, 2, ... until an attempt makes no more
// allocations than n - 1. The attempt arms the plan (failAt(n)) once it is
// ready; a fatal failure ends the run.
void forEveryAllocation(const std::function<void(uint64_t n)>& attempt) {
  for (uint64_t n = 1;; ++n) {
    alloc::failAt(0, alloc::Scope::kThisThread);
    attempt(n);
    const bool failedOne = alloc::fired();
    alloc::disarm();
    if (!failedOne || ::testing::Test::HasFatalFailure()) return;
  }
}

void failAt(uint64_t n) { alloc::failAt(n, alloc::Scope::kThisThread); }

class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vqalloc.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch folder";
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every byte of the memory is in exactly one block, free or used, and the
// largest free block is the one the manager reports. (Allocates nothing: it
// runs while an allocation is still to fail.)
void expectAccountedFor(const vqwgen::MemoryBlockManager& memory, uint64_t size) {
  std::pair<uint64_t, uint64_t> blocks[32];
  size_t count = 0;
  uint64_t largest = 0;
  for (const auto* map : {&memory.freeBlocks(), &memory.usedBlocks()}) {
    for (const auto& [address, block] : *map) {
      ASSERT_LT(count, std::size(blocks));
      blocks[count++] = {address, block.size};
      if (map == &memory.freeBlocks()) largest = std::max(largest, block.size);
    }
  }
  std::sort(blocks, blocks + count);
  uint64_t next = 0;
  for (size_t i = 0; i < count; ++i) {
    ASSERT_EQ(blocks[i].first, next) << "a gap or an overlap";
    next += blocks[i].second;
  }
  ASSERT_EQ(next, size) << "memory lost";
  ASSERT_EQ(memory.getLargestFreeBlockSize(), largest);
}

TEST(WaveformMemoryUnderAllocationFailure, AFailedSplitOrFreeLosesNoBlock) {
  constexpr uint64_t kSize = 1024;
  forEveryAllocation([&](uint64_t n) {
    SCOPED_TRACE(n);
    vqwgen::MemoryBlockManager memory(kSize, 16);
    std::vector<uint64_t> held;
    held.reserve(8);
    const auto take = [&](uint64_t size) {
      uint64_t address = 0;
      const int32_t outcome = outcomeOf([&] { address = memory.allocateBlock(size); });
      if (outcome == 0) held.push_back(address);
      ASSERT_TRUE(outcome == 0 || outcome == kMemoryFull) << outcome;
    };
    const auto give = [&](size_t index) {
      if (index >= held.size()) return;
      const int32_t outcome = outcomeOf([&] { memory.freeBlock(held[index]); });
      if (outcome == 0) held.erase(held.begin() + static_cast<ptrdiff_t>(index));
      ASSERT_TRUE(outcome == 0 || outcome == kMemoryFull) << outcome;
    };
    // Splits, an exact fit, and frees that coalesce with either neighbour;
    // after each step every byte is accounted for (a lost block would make
    // the next request search past the end of the free blocks).
    const std::function<void()> steps[] = {
        [&] { take(256); }, [&] { take(256); }, [&] { take(128); }, [&] { give(1); },
        [&] { take(384); }, [&] { give(0); },   [&] { give(0); },
    };
    failAt(n);
    for (const auto& step : steps) {
      step();
      if (::testing::Test::HasFatalFailure()) return;
      expectAccountedFor(memory, kSize);
      if (::testing::Test::HasFatalFailure()) return;
    }
    alloc::disarm();
    while (!held.empty()) {
      give(0);
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Whatever failed, the whole memory is one free block again and serves.
    ASSERT_EQ(memory.freeBlocks().size(), 1u);
    EXPECT_EQ(memory.allocateBlock(kSize), 0u);
  });
}

TEST(PartitionFileUnderAllocationFailure, AWriteEitherReplacesTheFileAndAdvancesTheSequenceOrChangesNothing) {
  ScratchFolder folder;
  dataaccesshal::FileDataAccessor files(folder.path() + "/calibration", "");
  constexpr uint32_t kPartition = 0x60005;
  const std::string dataPath = files.dataFilePath(kPartition);
  uint64_t size = 0;
  uint32_t sequence = 0;
  files.readPartition(kPartition, nullptr, &size, &sequence);
  uint32_t written = sequence;
  files.writePartition(kPartition, true, "first", 5, &written);

  forEveryAllocation([&](uint64_t n) {
    SCOPED_TRACE(n);
    const std::string before = fileText(dataPath);
    uint64_t ignored = 0;
    uint32_t held = 0;
    files.readPartition(kPartition, nullptr, &ignored, &held);
    const std::string next = before == "first" ? "second" : "first";
    failAt(n);

    uint32_t presented = held;
    const int32_t outcome =
        outcomeOf([&] { files.writePartition(kPartition, true, next.data(), next.size(), &presented); });
    alloc::disarm();
    // -52003: the sequence file's mutex could not be set up.
    ASSERT_TRUE(outcome == 0 || outcome == kMemoryFull || outcome == kSoftwareFault) << outcome;
    uint32_t now = 0;
    files.readPartition(kPartition, nullptr, &ignored, &now);
    if (outcome == 0) {
      EXPECT_EQ(fileText(dataPath), next);
      EXPECT_EQ(presented, held + 1);
      EXPECT_EQ(now, held + 1);
      // A second writer that read before this write is refused.
      uint32_t stale = held;
      EXPECT_NE(outcomeOf([&] { files.writePartition(kPartition, true, "lost", 4, &stale); }), 0);
      EXPECT_EQ(fileText(dataPath), next);
    } else {
      EXPECT_EQ(fileText(dataPath), before) << "a refused write replaced the file";
      EXPECT_EQ(now, held) << "the sequence number moved without a change";
    }
    EXPECT_FALSE(fs::exists(dataPath + ".tmp"));
  });
}

// Missing memory fails the open cleanly: -52000 for the object's own
// allocations, -52003 for its mutex (whatever failed in setting it up).
TEST(LockableFileUnderAllocationFailure, OpeningReportsMissingMemoryAsMemoryFull) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/data.json";
  forEveryAllocation([&](uint64_t n) {
    std::optional<vqjsonconfig::LockableFile> file;
    failAt(n);
    const int32_t outcome = outcomeOf([&] { file.emplace(path, true); });
    EXPECT_TRUE(outcome == 0 || outcome == kMemoryFull || outcome == kSoftwareFault)
        << "allocation " << n << " gave " << outcome;
  });
}

// A missing file is created and opened before the object allocates
// anything: whatever allocation fails (the C library's included), the file
// is there afterwards, empty.
TEST(LockableFileUnderAllocationFailure, AMissingFileIsCreatedAndOpenedWithoutAnAllocation) {
  // The file's mutex is part of the object: opening takes no memory. The
  // file's own allocations: those of this executable's code, not the
  // simulated platform's (which stands for the kernel).
  alloc::useLibraryScope(reinterpret_cast<const void*>(&forEveryAllocation));
  ScratchFolder folder;
  // Longer than a short text holds in place.
  const std::string path = folder.path() + "/a-folder-name-of-some-length/trxfpx.config";
  fs::create_directories(fs::path(path).parent_path());
  forEveryAllocation([&](uint64_t n) {
    SCOPED_TRACE(n);
    std::error_code ignored;
    fs::remove(path, ignored);
    std::optional<vqjsonconfig::LockableFile> file;
    alloc::failAt(n, alloc::Scope::kLibrary, alloc::Family::kWithMalloc);
    const int32_t outcome = outcomeOf([&] { file.emplace(path, true); });
    alloc::disarm();
    EXPECT_EQ(outcome, 0);
    EXPECT_TRUE(file.has_value());
    EXPECT_TRUE(fs::exists(path)) << "the failure (" << outcome << ") left no file";
    EXPECT_EQ(fileText(path), "");
  });
}

// The snapshot's mutexes are part of it: building one runs out of memory
// only where its first transaction does (-52000), never as a mutex that
// could not be set up (-52003).
TEST(SynchronizedConfigurationUnderAllocationFailure, OnlyTheFirstReadTakesMemory) {
  vqtest::ListIteratorFactory factory;  // no devices
  ScratchFolder folder;
  vqjsonconfig::LockableFile file(folder.path() + "/trxfpx.config", true);
  forEveryAllocation([&](uint64_t n) {
    SCOPED_TRACE(n);
    failAt(n);
    const int32_t outcome = outcomeOf([&] { vqjsonconfig::SynchronizedConfiguration built(file, factory, nullptr); });
    alloc::disarm();
    EXPECT_TRUE(outcome == 0 || outcome == kMemoryFull) << outcome;
  });
}

// A configuration file with one device, under a token longer than a short
// text holds in place.
constexpr const char* kDeviceToken = "Model=VQ PXIe-8217;PCISlotPath=0000:04:00.0";
std::string configurationText(const char* alias) {
  return std::string("{\"version\": 1, \"oldest_compatible_version\": 1, \"devices\": {\"") + kDeviceToken +
         "\": {\"alias\": \"" + alias + "\"}}}";
}
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The JSON items alive, counted while an instance lives (malloc and free
// still do the work, so items made before are freed as ever).
class CountedJsonItems {
 public:
  CountedJsonItems() {
    live = 0;
    cJSON_Hooks hooks{&allocate, &release};
    cJSON_InitHooks(&hooks);
  }
  ~CountedJsonItems() { cJSON_InitHooks(nullptr); }
  CountedJsonItems(const CountedJsonItems&) = delete;
  CountedJsonItems& operator=(const CountedJsonItems&) = delete;

  static inline int64_t live = 0;

 private:
  static void* allocate(size_t size) {
    void* block = std::malloc(size);
    if (block != nullptr) ++live;
    return block;
  }
  static void release(void* block) {
    if (block != nullptr) --live;
    std::free(block);
  }
};

// A directory monitor whose watch list cannot grow reports memory full; the
// watch it was adding stays on its inotify descriptor (which drops it when it
// is closed), so a change there still ends a wait, as a change of an unknown
// path. With memory to spare the change comes with the path's index.
TEST(DirectoryMonitorUnderAllocationFailure, AWatchThatCouldNotBeListedStillReportsChanges) {
  ScratchFolder folder;
  const std::string path = folder.path();
  const char* paths[] = {path.c_str()};
  int refused = 0;
  forEveryAllocation([&](uint64_t n) {
    SCOPED_TRACE(n);
    vqerr::Status status;
    failAt(n);
    vqafa::DirectoryMonitorImpl monitor(paths, 1, &status);
    alloc::disarm();
    const bool ranOut = alloc::fired();
    EXPECT_EQ(status.code, ranOut ? kMemoryFull : 0);
    if (ranOut) ++refused;
    // Nothing has happened yet: the wait runs out of time.
    vqerr::Status idle;
    EXPECT_FALSE(monitor.waitFor(0, nullptr, &idle));
    EXPECT_EQ(idle.code, vqerr::vqapalerr_operationTimedOut);
    writeText(path + "/changed" + std::to_string(n), "x");
    vqerr::Status waited;
    int32_t index = -1;
    EXPECT_TRUE(monitor.waitFor(2000, &index, &waited)) << waited.text();
    EXPECT_EQ(waited.code, 0);
    EXPECT_EQ(index, 0);  // the listed path, or the number of listed paths (none)
  });
  EXPECT_GE(refused, 1);
}

// The public monitor holds its implementation in place: building it takes
// only the memory the implementation's own watch list takes.
TEST(DirectoryMonitorUnderAllocationFailure, ThePublicMonitorTakesNoMemoryOfItsOwn) {
  ScratchFolder folder;
  const std::string path = folder.path();
  const char* paths[] = {path.c_str()};
  const auto allocationsOf = [](auto&& build) {
    alloc::failAt(UINT64_MAX, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
    build();
    const uint64_t counted = alloc::counted();
    alloc::disarm();
    return counted;
  };
  const uint64_t implementation = allocationsOf([&] {
    vqerr::Status status;
    vqafa::DirectoryMonitorImpl monitor(paths, 1, &status);
    EXPECT_EQ(status.code, 0);
  });
  const uint64_t monitor = allocationsOf([&] { vqafa::DirectoryMonitor monitor(path.c_str()); });
  EXPECT_EQ(monitor, implementation);
}

// A transaction whose read of the file runs out of memory leaves none of the
// JSON copies it made behind.
TEST(ConfigurationUnderAllocationFailure, AReadThatRunsOutOfMemoryLeavesNothingBehind) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/aliases.config";
  writeText(path, configurationText("Kept"));
  vqjsonconfig::LockableFile file(path, false);
  const CountedJsonItems items;
  forEveryAllocation([&](uint64_t n) {
    SCOPED_TRACE(n);
    const int64_t before = CountedJsonItems::live;
    alloc::failAt(n, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
    const int32_t outcome = outcomeOf([&] { vqjsonconfig::Configuration transaction(file, nullptr, nullptr, nullptr); });
    alloc::disarm();
    // The file's text is JSON: a parse that ran out of memory is memory full.
    EXPECT_TRUE(outcome == 0 || outcome == kMemoryFull) << outcome;
    EXPECT_EQ(CountedJsonItems::live, before) << "JSON items left behind";
  });
  EXPECT_EQ(fileText(path), configurationText("Kept"));
}

// Allocations counted (none failing) while an operation runs.
template <class Operation>
uint64_t allocationsOf(Operation&& operation) {
  alloc::failAt(UINT64_MAX, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
  operation();
  const uint64_t made = alloc::counted();
  alloc::disarm();
  return made;
}

// A commit writes the printed image, then copies what it wrote. Memory
// running out before the write (the printed text, the old content held
// while writing) leaves the file as it was; the copy running out after it
// reports -52000 with the file holding the new image whole, and the next
// commit writes it again. The transaction's listener hears of neither
// failed commit, only of the one that succeeds.
TEST(ConfigurationUnderAllocationFailure, ACommitOutOfMemoryBeforeItsWriteLeavesTheFileAndAfterItHasWrittenIt) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/aliases.config";
  // The file with the old alias, and a transaction that gives the device a new one.
  CountingListener listener;
  const auto prepared = [&](vqjsonconfig::LockableFile& file) {
    auto transaction = std::make_unique<vqjsonconfig::Configuration>(file, nullptr, nullptr, &listener);
    const auto device = transaction->getData().getDevice(kDeviceToken);
    EXPECT_TRUE(cJSON_ReplaceItemInObjectCaseSensitive(device->getSection(vqjsonconfig::kPersistedSection), "alias",
                                                       cJSON_CreateString("New")));
    return transaction;
  };
  // The copy's allocations are the last ones of a commit.
  uint64_t total = 0;
  uint64_t copy = 0;
  std::string written;
  {
    writeText(path, configurationText("Old"));
    vqjsonconfig::LockableFile file(path, false);
    const auto transaction = prepared(file);
    copy = allocationsOf([&] { cJSON_Delete(vqjsonlh::duplicate(transaction->getData().getJson())); });
    total = allocationsOf([&] { transaction->commit(); });
    written = fileText(path);
  }
  ASSERT_NE(written.find("\"New\""), std::string::npos);
  ASSERT_GT(copy, 0u);
  ASSERT_GT(total, copy);

  int refusedBeforeTheWrite = 0;
  int refusedAfterIt = 0;
  for (uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    writeText(path, configurationText("Old"));
    vqjsonconfig::LockableFile file(path, false);
    const auto transaction = prepared(file);
    const std::string before = fileText(path);
    const int told = listener.updates;
    alloc::failAt(n, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
    const int32_t outcome = outcomeOf([&] { transaction->commit(); });
    alloc::disarm();
    ASSERT_EQ(outcome, kMemoryFull);
    EXPECT_EQ(listener.updates, told) << "a failed commit told the listener";
    if (n > total - copy) {
      ++refusedAfterIt;
      EXPECT_EQ(fileText(path), written) << "the copy failed: the file holds the new image whole";
      EXPECT_EQ(outcomeOf([&] { transaction->commit(); }), 0);
      EXPECT_EQ(fileText(path), written);
      EXPECT_EQ(listener.updates, told + 1);
    } else {
      ++refusedBeforeTheWrite;
      EXPECT_EQ(fileText(path), before) << "memory ran out before the write";
    }
  }
  EXPECT_GE(refusedBeforeTheWrite, 2) << "the printed text and the old content held";
  EXPECT_EQ(refusedAfterIt, static_cast<int>(copy));
}

// A provider of a file partition that is never read or written here.
class FileProvider : public SdiDataServer::ConfigDataProvider {
 public:
  FileProvider()
      : ConfigDataProvider(false, SdiDataServer::makePartitionId(96, 1),
                           SdiDataServer::PartitionSource{SdiDataServer::kPartitionLocationFile, ""}, nullptr) {}
  SdiDataServer::PartitionDescription describePartition() override { return {}; }
};

// An add takes the item into its full-key index first, then into its key
// index. Memory running out for the full-key entry leaves the item in
// neither: added again, it is found. Running out for the key index's entry
// (its node, a larger bucket array, the chain's room) leaves it under its
// full key only: no find returns it and a second add is refused as a
// duplicate. The item added before stays found either way.
TEST(ProviderUnderAllocationFailure, AnAddWhoseKeyIndexEntryCannotBeMadeHoldsTheItemUnderItsFullKeyOnly) {
  using namespace SdiDataServer;
  using MapItem = CalDataStructWrapper<CalDataC::RawBytes<ConfigDataType(128)>>;
  int refusedFirst = 0;
  int refusedInTheIndex = 0;
  forEveryAllocation([&](uint64_t n) {
    SCOPED_TRACE(n);
    FileProvider provider;
    const auto before = std::make_shared<MapItem>(ConfigDataType(128), ConfigDataUID(0x8000, 1), 0, "a", 1);
    provider.add(before);
    const auto item = std::make_shared<MapItem>(ConfigDataType(128), ConfigDataUID(0x8000, 2), 0, "b", 1);
    ConfigDataProvider::ItemList found;
    found.reserve(4);
    failAt(n);
    const int32_t outcome = outcomeOf([&] { provider.add(item); });
    alloc::disarm();
    ASSERT_TRUE(outcome == 0 || outcome == kMemoryFull) << outcome;
    provider.find(before->key(), found);
    EXPECT_EQ(found, ConfigDataProvider::ItemList{before});
    if (outcome == 0) {
      provider.find(item->key(), found);
      EXPECT_EQ(found, ConfigDataProvider::ItemList{item});
      EXPECT_EQ(outcomeOf([&] { provider.add(item); }), -1074097903) << "held once, under its full key";
      return;
    }
    provider.find(item->key(), found);
    EXPECT_TRUE(found.empty());
    if (n == 1) {
      ++refusedFirst;
      EXPECT_EQ(outcomeOf([&] { provider.add(item); }), 0) << "held nowhere";
      provider.find(item->key(), found);
      EXPECT_EQ(found, ConfigDataProvider::ItemList{item});
    } else {
      ++refusedInTheIndex;
      EXPECT_EQ(outcomeOf([&] { provider.add(item); }), -1074097903) << "held under its full key";
      provider.find(item->key(), found);
      EXPECT_TRUE(found.empty());
    }
  });
  EXPECT_EQ(refusedFirst, 1) << "the full-key entry";
  EXPECT_GE(refusedInTheIndex, 1) << "the key index's entry";
}

constexpr int32_t kRecordUnreadable = -1074097903;

// A duplicate add is the duplicate error whatever allocation fails, its
// status text's included: the code is set first, and an elaboration that
// cannot be finished (the key's text, a text that cannot grow) is only
// shorter. The provider is left as it was.
TEST(ProviderUnderAllocationFailure, ADuplicateIsRefusedWithItsOwnCodeWhenMemoryRunsOut) {
  using namespace SdiDataServer;
  using MapItem = CalDataStructWrapper<CalDataC::RawBytes<ConfigDataType(128)>>;
  FileProvider provider;
  const auto held = std::make_shared<MapItem>(ConfigDataType(128), ConfigDataUID(0x8000, 2), 0, "a", 1);
  provider.add(held);
  const auto again = std::make_shared<MapItem>(ConfigDataType(128), ConfigDataUID(0x8000, 2), 0, "b", 1);
  ConfigDataProvider::ItemList found;
  found.reserve(4);
  const auto refusal = [&](uint64_t n, alloc::Family family) {
    return refusalUnder(n, family, [&] { provider.add(again); });
  };
  int shortened = 0;
  forEveryAllocation([&](uint64_t n) {
    SCOPED_TRACE(n);
    const auto [outcome, text] = refusal(n, alloc::Family::kOperatorNew);
    EXPECT_EQ(outcome, kRecordUnreadable);
    if (text.find("\"Key\"") == std::string::npos) ++shortened;
    EXPECT_NE(text.find("already exists in this partition."), std::string::npos) << text;
  });
  EXPECT_GE(shortened, 1) << "the key's text";
  // The status text itself (malloc) failing: still the code, and whatever
  // text there is stays valid JSON.
  forEveryAllocation([&](uint64_t n) {
    SCOPED_TRACE(n);
    const auto [outcome, text] = refusal(n, alloc::Family::kWithMalloc);
    EXPECT_EQ(outcome, kRecordUnreadable);
    cJSON* parsed = cJSON_Parse(text.c_str());
    EXPECT_NE(parsed, nullptr) << text;
    cJSON_Delete(parsed);
  });
  provider.find(held->key(), found);
  EXPECT_EQ(found, ConfigDataProvider::ItemList{held});
  // Without a failure, the whole elaboration.
  try {
    provider.add(again);
    ADD_FAILURE() << "a duplicate was added";
  } catch (const vqerr::ExceptionBase& failure) {
    EXPECT_EQ(failure.status.code, kRecordUnreadable);
    const std::string text = failure.status.text();
    EXPECT_NE(text.find("\"usage\":\"Key\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"usage\":\"Priority\""), std::string::npos) << text;
  }
}

// The store's other raises whose items carry a text made for them keep
// their codes when memory runs out, whichever allocation it is: a class name
// that is not registered, and a stored item that cannot be read.
TEST(ProviderUnderAllocationFailure, RaisesWhoseItemsNeedMemoryKeepTheirCodes) {
  using namespace SdiDataServer;
  using RedirectItem = CalDataStructWrapper<CalDataC::Redirect>;
  const ConfigDataUtilities utilities;
  // A redirect record that claims five entries and holds none.
  const std::string unreadable = {1, 1, 1, 0, 0, 0, 5};
  RedirectItem item(kConfigDataTypeRedirect, ConfigDataUID(0x8000, 1), 0, unreadable.data(), unreadable.size());
  const struct {
    const char* name;
    int32_t code;
    std::function<void()> raise;
  } raises[] = {
      {"unregistered class name", -1074097800,
       [&] { utilities.getType("An Unregistered Class Name.tbclass", true); }},
      {"unreadable item", kRecordUnreadable, [&] { item.deserialize(); }},
  };
  for (const auto& r : raises) {
    for (const alloc::Family family : {alloc::Family::kOperatorNew, alloc::Family::kWithMalloc}) {
      forEveryAllocation([&](uint64_t n) {
        SCOPED_TRACE(testing::Message() << r.name << ", allocation " << n);
        const auto [outcome, text] = refusalUnder(n, family, r.raise);
        EXPECT_EQ(outcome, r.code);
        cJSON* parsed = cJSON_Parse(text.c_str());
        EXPECT_NE(parsed, nullptr) << text;
        cJSON_Delete(parsed);
      });
    }
  }
}

// An unparsed redirect item of owner 0x8000/owner, as a partition holds it,
// whose entries name the owners 0x8000/target of the raw "Map Data" class.
std::shared_ptr<SdiDataServer::ConfigData> storedRedirect(uint8_t owner, std::initializer_list<uint8_t> targets,
                                                          uint16_t dataInstance = 0) {
  using namespace SdiDataServer;
  const std::string className = "Map Data.tbclass";
  std::string bytes = {1, 1, 1, 0, 0, 0, static_cast<char>(targets.size())};
  for (const uint8_t target : targets) {
    bytes += {'\x80', 0, static_cast<char>(target), 0, 0, 0, static_cast<char>(className.size())};
    bytes += className;
  }
  bytes += std::string(4, '\0');
  return std::make_shared<CalDataStructWrapper<CalDataC::Redirect>>(kConfigDataTypeRedirect,
                                                                    ConfigDataUID(0x8000, owner), dataInstance,
                                                                    bytes.data(), bytes.size());
}

// A find that finds no items of its own reads its owner's redirect record
// first, before it makes anything: its first allocation is the record's
// read, and a read that runs out of memory leaves the record unreadable, as
// every stored record whose read fails. A redirect straight to an owner with
// items is followed on the find's own output. Made again, the find gives
// that owner's items.
TEST(ProviderUnderAllocationFailure, AFindReadsItsRedirectRecordBeforeItMakesAnything) {
  using namespace SdiDataServer;
  using MapItem = CalDataStructWrapper<CalDataC::RawBytes<ConfigDataType(128)>>;
  const ConfigDataKey key{ConfigDataUID(0x8000, 1), ConfigDataType(128)};
  forEveryAllocation([&](uint64_t n) {
    SCOPED_TRACE(n);
    FileProvider provider;
    provider.add(storedRedirect(1, {3, 4}));
    const auto item = std::make_shared<MapItem>(ConfigDataType(128), ConfigDataUID(0x8000, 4), 0, "a", 1);
    provider.add(item);
    ConfigDataProvider::ItemList found;
    found.reserve(4);
    failAt(n);
    const int32_t outcome = outcomeOf([&] { provider.find(key, found); });
    alloc::disarm();
    if (n == 1) {
      EXPECT_EQ(outcome, kRecordUnreadable) << "the redirect record's read comes first";
    }
    ASSERT_TRUE(outcome == 0 || outcome == kMemoryFull || outcome == kRecordUnreadable) << outcome;
    if (outcome == 0) {
      EXPECT_EQ(found, ConfigDataProvider::ItemList{item});
    }
    provider.find(key, found);
    EXPECT_EQ(found, ConfigDataProvider::ItemList{item});
  });
}

// A find through a few levels of redirects makes nothing of its own: every
// allocation it makes is a stored record's read, and each owner's redirect
// record is read as its find reaches it. Memory running out in one of them
// makes that record unreadable, whatever level it is on, and the output
// holds what the failing find had reached. Here A leads to B; B's first
// redirect record leads to C and C's to D, which holds items; B's second
// leads to E, which holds others. A read failing in B's second record leaves
// D's items (C's find, the last that ran under B); any other leaves nothing.
TEST(ProviderUnderAllocationFailure, AFindThroughAFewLevelsOfRedirectsReadsEachRecordBeforeItMakesAnything) {
  using namespace SdiDataServer;
  using MapItem = CalDataStructWrapper<CalDataC::RawBytes<ConfigDataType(128)>>;
  const ConfigDataKey key{ConfigDataUID(0x8000, 1), ConfigDataType(128)};
  int unreadable = 0;
  forEveryAllocation([&](uint64_t n) {
    SCOPED_TRACE(n);
    FileProvider provider;
    const auto fromA = storedRedirect(1, {2});
    const auto secondOfB = storedRedirect(2, {5}, 1);
    const auto firstOfB = storedRedirect(2, {3}, 0);
    const auto fromC = storedRedirect(3, {4});
    provider.add(fromA);
    provider.add(secondOfB);
    provider.add(firstOfB);  // read first: the most recently added
    provider.add(fromC);
    const auto d = std::make_shared<MapItem>(ConfigDataType(128), ConfigDataUID(0x8000, 4), 0, "d", 1);
    const auto e = std::make_shared<MapItem>(ConfigDataType(128), ConfigDataUID(0x8000, 5), 0, "e", 1);
    provider.add(d);
    provider.add(e);
    ConfigDataProvider::ItemList found;
    found.reserve(4);
    failAt(n);
    const int32_t outcome = outcomeOf([&] { provider.find(key, found); });
    alloc::disarm();
    if (outcome == 0) {
      EXPECT_EQ(found, ConfigDataProvider::ItemList{e});
    } else {
      ++unreadable;
      EXPECT_EQ(outcome, kRecordUnreadable);
      const bool inSecondOfB = fromC->isParsed() && !secondOfB->isParsed();
      EXPECT_EQ(found, inSecondOfB ? ConfigDataProvider::ItemList{d} : ConfigDataProvider::ItemList{});
    }
    provider.find(key, found);
    EXPECT_EQ(found, ConfigDataProvider::ItemList{e});
  });
  EXPECT_GE(unreadable, 4) << "one at least in each of the four records";
}

// A find through redirects that fails part-way leaves nothing half-parsed
// behind: the same find afterwards gives the whole result. The redirects
// reach one owner twice (through B and through C) and lead back to the first
// owner once. Only the records' reads can fail (for want of memory a record
// is unreadable, kErrorEEPROMDataInvalid, as every stored record whose read
// fails), also behind a long chain of owners.
TEST(ProviderUnderAllocationFailure, ARedirectedFindIsUnreadableOrWholeAndCanBeRepeated) {
  using namespace SdiDataServer;
  using MapItem = CalDataStructWrapper<CalDataC::RawBytes<ConfigDataType(128)>>;
  const ConfigDataKey key{ConfigDataUID(0x8000, 1), ConfigDataType(128)};
  for (const uint8_t leadIn : {0, 26}) {
    SCOPED_TRACE(static_cast<int>(leadIn));
    const uint8_t a = leadIn + 1;
    const uint8_t b = leadIn + 2;
    const uint8_t c = leadIn + 3;
    const uint8_t d = leadIn + 4;
    int unreadable = 0;
    forEveryAllocation([&](uint64_t n) {
      SCOPED_TRACE(n);
      FileProvider provider;
      for (uint8_t owner = 1; owner <= leadIn; ++owner) {
        provider.add(storedRedirect(owner, {static_cast<uint8_t>(owner + 1)}));
      }
      provider.add(storedRedirect(a, {b, c}));
      provider.add(storedRedirect(b, {d}));
      provider.add(storedRedirect(c, {d, 1, b}));
      const auto first = std::make_shared<MapItem>(ConfigDataType(128), ConfigDataUID(0x8000, d), 0, "a", 1);
      const auto second = std::make_shared<MapItem>(ConfigDataType(128), ConfigDataUID(0x8000, d), 1, "b", 1);
      provider.add(second);
      provider.add(first);
      const ConfigDataProvider::ItemList expected{first, second};
      ConfigDataProvider::ItemList found;
      found.reserve(4);
      failAt(n);
      const int32_t outcome = outcomeOf([&] { provider.find(key, found); });
      alloc::disarm();
      ASSERT_TRUE(outcome == 0 || outcome == kRecordUnreadable) << outcome;
      if (outcome == 0) {
        EXPECT_EQ(found, expected);
      } else {
        ++unreadable;
      }
      provider.find(key, found);
      EXPECT_EQ(found, expected);
    });
    EXPECT_GE(unreadable, 3 + leadIn) << "each record read";
  }
}


// A find through redirects takes no memory of its own, however deep or wide
// the redirects reach: every allocation it makes is a stored record's read
// (for want of memory the record is unreadable, kErrorEEPROMDataInvalid) or
// the growth of its output. A chain of owners with redirects only, whose last
// record is corrupt, is unreadable whichever allocation fails; a redirect to
// many owners that each hold items ends with the last one's items, or with
// the first record unreadable, or, when the output has no room yet, with the
// output's own growth refused (once: the later owners' items fit in the room
// made for the first).
TEST(ProviderUnderAllocationFailure, DeepOrWideRedirectsTakeNoMemoryOfTheirOwn) {
  using namespace SdiDataServer;
  using MapItem = CalDataStructWrapper<CalDataC::RawBytes<ConfigDataType(128)>>;
  constexpr uint8_t kOwners = 40;
  const ConfigDataKey key{ConfigDataUID(0x8000, 1), ConfigDataType(128)};
  // Owners 1 to kOwners lead each to the next; the last one's record claims
  // five entries and holds none.
  const auto chain = [](FileProvider& provider) {
    for (uint8_t owner = 1; owner < kOwners; ++owner) {
      provider.add(storedRedirect(owner, {static_cast<uint8_t>(owner + 1)}));
    }
    const std::string corrupt = {1, 1, 1, 0, 0, 0, 5};
    provider.add(std::make_shared<CalDataStructWrapper<CalDataC::Redirect>>(
        kConfigDataTypeRedirect, ConfigDataUID(0x8000, kOwners), 0, corrupt.data(), corrupt.size()));
    return ConfigDataProvider::ItemList{};
  };
  // Owner 1 leads to owners 2 to kOwners, each holding one item.
  const auto fanOut = [](FileProvider& provider) {
    std::vector<uint8_t> targets;
    ConfigDataProvider::ItemList last;
    for (uint8_t owner = 2; owner <= kOwners; ++owner) {
      const auto item = std::make_shared<MapItem>(ConfigDataType(128), ConfigDataUID(0x8000, owner), 0, "t", 1);
      provider.add(item);
      last = {item};
    }
    std::string bytes = {1, 1, 1, 0, 0, 0, static_cast<char>(kOwners - 1)};
    const std::string className = "Map Data.tbclass";
    for (uint8_t owner = 2; owner <= kOwners; ++owner) {
      bytes += {'\x80', 0, static_cast<char>(owner), 0, 0, 0, static_cast<char>(className.size())};
      bytes += className;
    }
    bytes += std::string(4, '\0');
    provider.add(std::make_shared<CalDataStructWrapper<CalDataC::Redirect>>(
        kConfigDataTypeRedirect, ConfigDataUID(0x8000, 1), 0, bytes.data(), bytes.size()));
    return last;
  };
  const struct {
    const char* name;
    std::function<ConfigDataProvider::ItemList(FileProvider&)> build;
    size_t room;
    bool succeeds;
    int outputGrowths;
  } cases[] = {
      {"chain, last record corrupt", chain, 4, false, 0},
      {"fan-out, output with room", fanOut, 4, true, 0},
      {"fan-out, output without room", fanOut, 0, true, 1},
  };
  for (const auto& c : cases) {
    for (const alloc::Family family : {alloc::Family::kOperatorNew, alloc::Family::kWithMalloc}) {
      SCOPED_TRACE(testing::Message() << c.name << (family == alloc::Family::kWithMalloc ? ", malloc too" : ""));
      int unreadable = 0;
      int outputGrowths = 0;
      forEveryAllocation([&](uint64_t n) {
        SCOPED_TRACE(n);
        FileProvider provider;
        const ConfigDataProvider::ItemList expected = c.build(provider);
        ConfigDataProvider::ItemList found;
        found.reserve(c.room);
        alloc::failAt(n, alloc::Scope::kThisThread, family);
        const int32_t outcome = outcomeOf([&] { provider.find(key, found); });
        const bool fired = alloc::fired();
        alloc::disarm();
        if (!fired) {
          EXPECT_EQ(outcome, c.succeeds ? 0 : kRecordUnreadable);
          EXPECT_EQ(found, expected);
          return;
        }
        if (outcome == kMemoryFull) {
          ++outputGrowths;
        } else {
          ++unreadable;
          EXPECT_EQ(outcome, kRecordUnreadable);
        }
        EXPECT_TRUE(found.empty());
      });
      EXPECT_GE(unreadable, 1);
      EXPECT_EQ(outputGrowths, c.outputGrowths);
    }
  }
}

// A replacing insert puts the item into its full-key entry first and then
// looks for the entry to replace among the key's index entries, which takes
// no memory. An item held under its full key only (its add ran out of
// memory in the key index) is replaced there, whatever memory is left.
TEST(ProviderUnderAllocationFailure, AReplacementOfAnItemHeldUnderItsFullKeyOnlyTakesNoMemory) {
  using namespace SdiDataServer;
  using MapItem = CalDataStructWrapper<CalDataC::RawBytes<ConfigDataType(128)>>;
  int heldUnderItsFullKeyOnly = 0;
  forEveryAllocation([&](uint64_t n) {
    SCOPED_TRACE(n);
    FileProvider provider;
    provider.add(std::make_shared<MapItem>(ConfigDataType(128), ConfigDataUID(0x8000, 1), 0, "a", 1));
    const auto old = std::make_shared<MapItem>(ConfigDataType(128), ConfigDataUID(0x8000, 2), 0, "o", 1);
    failAt(n);
    const int32_t added = outcomeOf([&] { provider.add(old); });
    alloc::disarm();
    ConfigDataProvider::ItemList found;
    provider.find(old->key(), found);
    if (added == 0 || n == 1 || !found.empty()) return;
    ++heldUnderItsFullKeyOnly;
    ASSERT_EQ(added, kMemoryFull);
    ASSERT_EQ(old.use_count(), 2) << "held under its full key";

    const auto replacement = std::make_shared<MapItem>(ConfigDataType(128), ConfigDataUID(0x8000, 2), 0, "r", 1);
    failAt(1);
    const int32_t replaced = outcomeOf([&] { provider.insert(replacement, ConfigDataProvider::kReplace); });
    alloc::disarm();
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(old.use_count(), 1) << "the old item is released";
    EXPECT_EQ(replacement.use_count(), 2) << "held under its full key, not in the key index";
    provider.find(old->key(), found);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(outcomeOf([&] { provider.add(old); }), kRecordUnreadable) << "the full key is held";
  });
  EXPECT_GE(heldUnderItsFullKeyOnly, 1);
}

}  // namespace
