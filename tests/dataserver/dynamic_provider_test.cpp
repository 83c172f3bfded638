/*
 * Tests DynamicConfigDataProvider against dstest::MemoryAccessor, an in-memory store that holds
 * partition bytes and a version, counts reads, writes and erases, and can be set to fail a read or
 * a write with a chosen code. A provider built from the accessor reads its partition once in the
 * constructor, while the overload that takes bytes reads nothing. Items are then found by UID,
 * added, or replaced through setPartitionBytes, refreshIfChanged or erasePartition. flush sends
 * the serialized record back through the accessor. The dirty flag is cleared only by a write that
 * succeeds, so a failed flush is retried by the next one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataserver/DataServer/CalDataStructWrapper.h"
#include "dataserver/DataServer/DynamicConfigDataProvider.h"
#include "status/errors/StatusMessageLog.h"
#include "tests/dataserver/DataServerTestSupport.h"

namespace {

using namespace SdiDataServer;
using dstest::kMapData;
using dstest::found;
using dstest::Bytes;
using dstest::failureOf;
using dstest::partitionBytes;

using MapItem = CalDataStructWrapper<CalDataC::RawBytes<ConfigDataType(128)>>;
using ItemList = ConfigDataProvider::ItemList;

// Mode given to each provider; tests check that flush passes it on as accessor.lastWriteMode, and
// use 0 to show that a different mode counts as a change.
constexpr uint32_t kWriteMode = 1;
// Ordinary partition; a corrupt read of it always fails.
const uint32_t kCalibration = makePartitionId(96, 5);
// Self-calibration partition: a corrupt-memory read failure or unparsable bytes are traced and
// tolerated for it, leaving an empty dirty provider.
const uint32_t kSelfCal = makePartitionId(160, 2);
// Unparsable bytes are tolerated for this partition as for kSelfCal, but a corrupt-memory read
// failure still throws (CorruptSelfCalReadIsToleratedOnlyForItsClass).
const uint32_t kSelfCalRange = makePartitionId(176, 2);
// Container text that appears in every reset record; CorruptPartitionsAreRefused also uses its
// length to find byte offsets.
const std::string kContainerPath = "instr.lib/vqTRX/Config/Data-Server/Config-Data";

// A partition as earlier versions wrote it: raw-bytes items in full-key
// order with both key bytes, a group of a class this code does not know,
// a redirect, and byte blocks.
Bytes storedPartition(uint32_t partitionId) {
  // A find for ConfigDataUID(0x8000, 77) returns the first two Map Data elements, and a find for
  // (0x9000, 1) follows the redirect to the same two items.
  return partitionBytes(
      partitionId,
      {
          {"Map Data.tbclass",
           {{0, 0, std::string("\0\1\2", 3), 0x8000, 77}, {2, 5, "two", 0x8000, 77}, {0, 0, "", 0x8001, 0}},
           "map block"},
          {"Future Record.tbclass", {{7, 9, "opaque", 0x10, 1}, {0, 0, "x", 0x01, 1}}, ""},
          {"Redirect.tbclass", {{0, 0, dstest::redirectPayload({{0x8000, 77, "Map Data.tbclass"}}), 0x9000, 1}}, ""},
      },
      {}, "name", kContainerPath, "tail");
}

// Serializes the provider's current record into a fresh buffer, so tests can compare it with an
// expected byte image.
Bytes partitionBytesOf(DynamicConfigDataProvider& provider) {
  std::vector<uint8_t> output;
  provider.getPartitionBytes(output);
  return output;
}

// Image a provider produces when it has no stored partition: no groups, an empty name, and only
// the container path.
Bytes resetRecord(uint32_t partitionId) { return partitionBytes(partitionId, {}, {}, "", kContainerPath); }

// Keeps the code and text of every message a StatusMessageLog hands over in reportAll, so a test
// can assert exactly which warnings were posted; empty codes means none was.
class CollectingReporter : public sdiStatusHandling::iStatusMessageReporter {
 public:
  void report(const sdiStatusHandling::iStatusMessage& message) override {
    codes.push_back(message.status().code);
    texts.emplace_back(message.status().text());
  }
  std::vector<int32_t> codes;
  std::vector<std::string> texts;
};

// Reading and reserializing without changes reproduces the stored image byte for byte, including
// the group of an unknown class and the redirect.
TEST(DynamicProvider, ReadWriteRoundTripGivesTheSameBytes) {
  dstest::MemoryAccessor accessor;
  accessor.partitions[kCalibration].bytes = storedPartition(kCalibration);
  DynamicConfigDataProvider provider(false, kCalibration, accessor, kWriteMode, nullptr);
  EXPECT_FALSE(provider.isDirty());
  EXPECT_EQ(partitionBytesOf(provider), storedPartition(kCalibration));

  // Items come back in stored order, so items[1] is the second stored element.
  const ItemList items = found(provider, ConfigDataUID(0x8000, 77));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]->dataInstance(), 2);
  EXPECT_EQ(items[1]->priority(), 0);
  // The redirect is parsed when it is first followed; its bytes stay the same.
  EXPECT_EQ(found(provider, ConfigDataUID(0x9000, 1)), items);
  EXPECT_EQ(partitionBytesOf(provider), storedPartition(kCalibration));

  // flush(false) writes nothing while the provider is clean; flush(true) writes anyway, using the
  // construction mode.
  provider.flush(false);
  EXPECT_EQ(accessor.writes, 0);
  provider.flush(true);
  EXPECT_EQ(accessor.writes, 1);
  EXPECT_EQ(accessor.lastWriteMode, kWriteMode);
  EXPECT_EQ(accessor.partitions[kCalibration].bytes, storedPartition(kCalibration));
  EXPECT_FALSE(provider.isDirty());
}

// An added item marks the provider dirty, and flush(false) stores it. A second provider over the
// same accessor sees it as the middle of three items for that UID.
TEST(DynamicProvider, ChangesAreWrittenOnFlush) {
  dstest::MemoryAccessor accessor;
  accessor.partitions[kCalibration].bytes = storedPartition(kCalibration);
  DynamicConfigDataProvider provider(false, kCalibration, accessor, kWriteMode, nullptr);
  provider.add(std::make_shared<MapItem>(kMapData, ConfigDataUID(0x8000, 77), 1, "new", 3));
  EXPECT_TRUE(provider.isDirty());
  provider.flush(false);
  EXPECT_FALSE(provider.isDirty());

  DynamicConfigDataProvider reread(false, kCalibration, accessor, kWriteMode, nullptr);
  const ItemList items = found(reread, ConfigDataUID(0x8000, 77));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(std::string(items[1]->bytes().c_str(), 3), "new");
  // The group this code does not know is written back where it was.
  const auto& groups = reread.partitionRecord().groups;
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_STREQ(groups[1].className.c_str(), "Future Record.tbclass");
  EXPECT_EQ(groups[1].elements.size(), 2u);
}

// Whatever id the stored image carries, the provider writes its own partition id into the image.
TEST(DynamicProvider, StoredPartitionIdIsReplacedByTheProvidersOwn) {
  dstest::MemoryAccessor accessor;
  accessor.partitions[kCalibration].bytes = storedPartition(0x1234);
  DynamicConfigDataProvider provider(false, kCalibration, accessor, kWriteMode, nullptr);
  EXPECT_EQ(partitionBytesOf(provider), storedPartition(kCalibration));
}

// With no stored bytes the provider is dirty from the start, so a plain flush(false) writes the
// reset record once.
TEST(DynamicProvider, EmptyPartitionGivesAnEmptyDirtyProvider) {
  dstest::MemoryAccessor accessor;
  DynamicConfigDataProvider provider(false, kCalibration, accessor, kWriteMode, nullptr);
  EXPECT_TRUE(provider.isDirty());
  EXPECT_TRUE(found(provider, ConfigDataUID(0x8000, 77)).empty());
  provider.flush(false);
  EXPECT_EQ(accessor.writes, 1);
  EXPECT_EQ(accessor.partitions[kCalibration].bytes, resetRecord(kCalibration));
}

// A provider reads its partition before it makes anything of its own, and
// memory that runs out for the reset record's container text is reported
// only where that record is written: the writer refuses the text before a
// byte of the partition goes out. So a read failure keeps its own code, an
// empty partition still gives an empty provider (whose finds find nothing),
// and a flush of the new record is memory full and writes nothing. Without
// the shortage the same paths read, find and write as always.
TEST(DynamicProvider, TheResetRecordRunningOutOfMemoryFailsOnlyItsWrite) {
  // Allocation size to refuse: the container path's length plus one.
  const uint64_t containerText = kContainerPath.size() + 1;
  // Runs every check twice, with and without the refusal, so the refused case can be compared with
  // the normal one.
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "container text refused" : "ordinary");
    std::optional<dstest::RefuseAllocation> refuse;
    if (refused) refuse.emplace(containerText);

    dstest::MemoryAccessor failing;
    // A read failure must come out of the constructor with its own code, not as memory full, after
    // exactly one read.
    failing.readFailure = -52006;
    EXPECT_EQ(failureOf([&] { DynamicConfigDataProvider provider(false, kCalibration, failing, 1, nullptr); }).code,
              -52006);
    EXPECT_EQ(failing.reads, 1);

    // Reading an empty partition, and building over no bytes (the writers'
    // way): both are made, and the item added is written, or nothing.
    dstest::MemoryAccessor accessor;
    DynamicConfigDataProvider reading(false, kCalibration, accessor, kWriteMode, nullptr);
    EXPECT_EQ(accessor.reads, 1);
    EXPECT_TRUE(reading.isDirty());
    EXPECT_TRUE(found(reading, ConfigDataUID(0x8000, 77)).empty());
    // Overload over given bytes: it reads nothing, and here it builds over an empty buffer.
    DynamicConfigDataProvider writing(false, kCalibration, accessor, Bytes{}, kWriteMode, nullptr);
    writing.add(std::make_shared<MapItem>(kMapData, ConfigDataUID(1, 1), 0, "a", 1));
    // Expected image of `writing` after its add: one Map Data group holding the single new
    // element.
    const Bytes written = partitionBytes(kCalibration, {{"Map Data.tbclass", {{0, 0, "a", 1, 1}}, ""}}, {}, "",
                                         kContainerPath);
    // Both providers share one accessor, so each flush overwrites the partition and its result is
    // checked before the next flush. Under refusal each flush fails with -52000, writes nothing
    // and stays dirty so it can be retried.
    for (auto* provider : {&reading, &writing}) {
      const auto failure = failureOf([&] { provider->flush(true); });
      if (refused) {
        EXPECT_EQ(failure.code, -52000);
        EXPECT_EQ(accessor.writes, 0);
        EXPECT_TRUE(provider->isDirty());
      } else {
        EXPECT_FALSE(failure.thrown) << failure.code;
        EXPECT_EQ(accessor.partitions[kCalibration].bytes,
                  provider == &reading ? resetRecord(kCalibration) : written);
      }
    }
  }
}

// The accessor read the partition's length, but its bytes could not be
// held: memory full, for a self-calibration partition as for any other,
// and nothing is parsed (there are no bytes to parse: taken as a partition
// of that length, they would be read from storage that does not hold them).
// No corruption is traced or posted, and the stored partition is never
// written. With the memory there, the same partition reads whole.
TEST(DynamicProvider, APartitionWhoseBytesCannotBeHeldIsMemoryFull) {
  // Both an ordinary and a self-calibration id, so that the self-calibration tolerance is shown
  // not to hide a memory failure.
  for (const uint32_t id : {kCalibration, kSelfCal}) {
    SCOPED_TRACE(id);
    for (const bool refused : {true, false}) {
      SCOPED_TRACE(refused ? "bytes refused" : "bytes held");
      dstest::MemoryAccessor accessor;
      accessor.partitions[id].bytes = storedPartition(id);
      const Bytes stored = accessor.partitions[id].bytes;
      sdiStatusHandling::StatusMessageLog log;
      const dstest::TraceCapture trace;
      std::optional<dstest::RefuseAllocation> refuse;
      // Refuses a buffer one byte larger than the stored image.
      if (refused) refuse.emplace(stored.size() + 1);
      std::unique_ptr<DynamicConfigDataProvider> provider;
      const auto failure = failureOf([&] {
        provider = std::make_unique<DynamicConfigDataProvider>(false, id, accessor, kWriteMode, &log);
      });
      // The refusal is lifted before the log is reported, so these checks can allocate normally.
      refuse.reset();
      CollectingReporter reporter;
      log.reportAll(reporter);
      // With or without the refusal: no warning posted, no corruption traced, no write, and the
      // stored bytes unchanged.
      EXPECT_TRUE(reporter.codes.empty());
      EXPECT_FALSE(trace.has("corrupt"));
      EXPECT_EQ(accessor.writes, 0);
      EXPECT_EQ(accessor.partitions[id].bytes, stored);
      if (refused) {
        EXPECT_EQ(failure.code, -52000);
        // The constructor threw, so the pointer was never assigned.
        EXPECT_EQ(provider, nullptr);
        continue;
      }
      ASSERT_FALSE(failure.thrown) << failure.json;
      EXPECT_FALSE(provider->isDirty());
      EXPECT_EQ(found(*provider, ConfigDataUID(0x8000, 77)).size(), 2u);
    }
  }
}

// Building over given bytes does no read, yet the version still comes from the accessor (7). The
// provider is dirty because those bytes are not what is stored.
TEST(DynamicProvider, OverGivenBytes) {
  dstest::MemoryAccessor accessor;
  accessor.partitions[kCalibration].version = 7;
  const Bytes bytes = storedPartition(kCalibration);
  DynamicConfigDataProvider provider(false, kCalibration, accessor, bytes, kWriteMode, nullptr);
  EXPECT_EQ(accessor.reads, 0);
  EXPECT_EQ(provider.version(), 7u);
  EXPECT_TRUE(provider.isDirty());
  EXPECT_EQ(found(provider, ConfigDataUID(0x8000, 77)).size(), 2u);

  DynamicConfigDataProvider empty(false, kCalibration, accessor, Bytes{}, kWriteMode, nullptr);
  // Empty given bytes serialize to the same reset record an empty stored partition gives.
  EXPECT_EQ(partitionBytesOf(empty), resetRecord(kCalibration));
}

// setPartitionBytes is a no-op only when both the bytes and the mode are unchanged. In that case
// the same item pointers are still found and the provider stays clean.
TEST(DynamicProvider, SettingTheSameBytesChangesNothing) {
  dstest::MemoryAccessor accessor;
  accessor.partitions[kCalibration].bytes = storedPartition(kCalibration);
  DynamicConfigDataProvider provider(false, kCalibration, accessor, kWriteMode, nullptr);
  const ItemList before = found(provider, ConfigDataUID(0x8000, 77));
  const Bytes bytes = partitionBytesOf(provider);
  provider.setPartitionBytes(bytes.data(), bytes.size(), kWriteMode);
  EXPECT_FALSE(provider.isDirty());
  EXPECT_EQ(found(provider, ConfigDataUID(0x8000, 77)), before);

  // Same bytes with a new mode: the items are rebuilt as new objects, the provider becomes dirty,
  // and the next flush uses mode 0.
  provider.setPartitionBytes(bytes.data(), bytes.size(), 0);
  EXPECT_TRUE(provider.isDirty());
  EXPECT_NE(found(provider, ConfigDataUID(0x8000, 77)), before);
  provider.flush(false);
  EXPECT_EQ(accessor.lastWriteMode, 0u);

  // New bytes replace the items: UID (1, 1) is now found.
  const Bytes other = partitionBytes(kCalibration, {{"Map Data.tbclass", {{0, 0, "z", 1, 1}}, ""}});
  provider.setPartitionBytes(other.data(), other.size(), 0);
  EXPECT_TRUE(provider.isDirty());
  EXPECT_EQ(found(provider, ConfigDataUID(1, 1)).size(), 1u);
}

// refreshIfChanged rereads only when the accessor's partition has changed, and it returns whether
// it did.
TEST(DynamicProvider, RefreshReadsOnlyAChangedPartition) {
  dstest::MemoryAccessor accessor;
  accessor.partitions[kCalibration].bytes = storedPartition(kCalibration);
  DynamicConfigDataProvider provider(false, kCalibration, accessor, kWriteMode, nullptr);
  EXPECT_FALSE(provider.refreshIfChanged());
  EXPECT_EQ(accessor.reads, 1);

  // This unflushed addition is lost by the refresh below: the reread replaces all items and clears
  // the dirty flag.
  provider.add(std::make_shared<MapItem>(kMapData, ConfigDataUID(3, 3), 0, "lost", 4));
  accessor.replace(kCalibration, partitionBytes(kCalibration, {{"Map Data.tbclass", {{0, 0, "z", 1, 1}}, ""}}));
  EXPECT_TRUE(provider.refreshIfChanged());
  EXPECT_EQ(accessor.reads, 2);
  EXPECT_FALSE(provider.isDirty());
  EXPECT_EQ(found(provider, ConfigDataUID(1, 1)).size(), 1u);
  EXPECT_TRUE(found(provider, ConfigDataUID(3, 3)).empty());
  EXPECT_TRUE(found(provider, ConfigDataUID(0x8000, 77)).empty());
}

// erasePartition clears the stored partition right away, and empties and dirties the provider.
TEST(DynamicProvider, EraseThenFlushWritesAnEmptyPartition) {
  dstest::MemoryAccessor accessor;
  accessor.partitions[kCalibration].bytes = storedPartition(kCalibration);
  DynamicConfigDataProvider provider(false, kCalibration, accessor, kWriteMode, nullptr);
  provider.erasePartition();
  EXPECT_EQ(accessor.erases, 1);
  EXPECT_TRUE(accessor.partitions[kCalibration].bytes.empty());
  EXPECT_TRUE(provider.isDirty());
  EXPECT_TRUE(found(provider, ConfigDataUID(0x8000, 77)).empty());
  // The partition is written without items; the record read keeps its
  // groups, and the group of a class this code does not know its elements.
  provider.flush(false);
  // Known groups are written empty. The unknown group keeps its elements, and the name, container
  // path and tail of the record read are kept.
  EXPECT_EQ(accessor.partitions[kCalibration].bytes,
            partitionBytes(kCalibration,
                           {{"Map Data.tbclass", {}, "map block"},
                            {"Future Record.tbclass", {{7, 9, "opaque", 0x10, 1}, {0, 0, "x", 0x01, 1}}, ""},
                            {"Redirect.tbclass", {}, ""}},
                           {}, "name", kContainerPath, "tail"));
}

// A write failure propagates its code and leaves the provider dirty; once the failure is cleared,
// the next flush writes the same image.
TEST(DynamicProvider, FailedWriteIsRetriedByTheNextFlush) {
  dstest::MemoryAccessor accessor;
  DynamicConfigDataProvider provider(false, kCalibration, accessor, kWriteMode, nullptr);
  provider.add(std::make_shared<MapItem>(kMapData, ConfigDataUID(1, 1), 0, "a", 1));
  accessor.writeFailure = -52008;
  EXPECT_EQ(failureOf([&] { provider.flush(false); }).code, -52008);
  EXPECT_TRUE(provider.isDirty());
  accessor.writeFailure.reset();
  provider.flush(false);
  EXPECT_FALSE(provider.isDirty());
  EXPECT_EQ(accessor.partitions[kCalibration].bytes,
            partitionBytes(kCalibration, {{"Map Data.tbclass", {{0, 0, "a", 1, 1}}, ""}}, {}, "", kContainerPath));
}

// A 3000-byte payload; refusing an allocation of 3001 bytes makes serialization fail with -52000
// before the accessor is touched.
TEST(DynamicProvider, FailedSerializationWritesNothing) {
  dstest::MemoryAccessor accessor;
  DynamicConfigDataProvider provider(false, kCalibration, accessor, kWriteMode, nullptr);
  const std::string large(3000, 'q');
  provider.add(std::make_shared<MapItem>(kMapData, ConfigDataUID(1, 1), 0, large.data(), large.size()));
  {
    const dstest::RefuseAllocation refuse(large.size() + 1);
    EXPECT_EQ(failureOf([&] { provider.flush(false); }).code, -52000);
  }
  EXPECT_EQ(accessor.writes, 0);
  EXPECT_TRUE(provider.isDirty());
  // The provider stayed dirty, so a plain flush now writes, and a reread finds the item.
  provider.flush(false);
  EXPECT_EQ(accessor.writes, 1);
  DynamicConfigDataProvider reread(false, kCalibration, accessor, kWriteMode, nullptr);
  EXPECT_EQ(found(reread, ConfigDataUID(1, 1)).size(), 1u);
}

// A new group whose class name cannot be held is not kept: the flush is
// memory full and writes nothing, and the next flush makes the group again
// and writes the partition. (Kept with an empty, failed name, the group
// would be refused by every later write, and the item never stored.)
TEST(DynamicProvider, AGroupWhoseClassNameCannotBeHeldIsMadeAgainByTheNextFlush) {
  dstest::MemoryAccessor accessor;
  DynamicConfigDataProvider provider(false, kCalibration, accessor, Bytes{}, kWriteMode, nullptr);
  provider.add(std::make_shared<MapItem>(kMapData, ConfigDataUID(1, 1), 0, "a", 1));
  {
    // Refuses the class name's allocation: its 16 characters plus one.
    const dstest::RefuseAllocation refuse(std::string("Map Data.tbclass").size() + 1);
    EXPECT_EQ(failureOf([&] { provider.flush(true); }).code, -52000);
  }
  EXPECT_EQ(accessor.writes, 0);
  provider.flush(true);
  EXPECT_EQ(accessor.partitions[kCalibration].bytes,
            partitionBytes(kCalibration, {{"Map Data.tbclass", {{0, 0, "a", 1, 1}}, ""}}, {}, "", kContainerPath));
}

// describePartition takes the id, "/memory/<id>" as location text, and the device descriptor from
// the accessor, with the remaining fields zero.
TEST(DynamicProvider, Description) {
  dstest::MemoryAccessor accessor;
  accessor.source.deviceDescriptor = "dev";
  DynamicConfigDataProvider provider(false, kCalibration, accessor, kWriteMode, nullptr);
  const PartitionDescription description = provider.describePartition();
  EXPECT_EQ(description.partitionId, kCalibration);
  EXPECT_EQ(description.locationText, "/memory/" + std::to_string(kCalibration));
  EXPECT_EQ(description.deviceDescriptor, "dev");
  EXPECT_EQ(description.reserved, 0u);
  EXPECT_EQ(description.flag, 0);
}

// Only the corrupt-memory code, and only for kSelfCal, is swallowed and traced. kSelfCalRange and
// kCalibration rethrow it.
TEST(DynamicProvider, CorruptSelfCalReadIsToleratedOnlyForItsClass) {
  for (uint32_t id : {kSelfCal, kSelfCalRange, kCalibration}) {
    dstest::MemoryAccessor accessor;
    accessor.readFailure = vqmxl::kErrorCorruptNonvolatileMemory;
    const dstest::TraceCapture trace;
    const auto failure = failureOf([&] { DynamicConfigDataProvider provider(false, id, accessor, 1, nullptr); });
    if (id == kSelfCal) {
      EXPECT_FALSE(failure.thrown);
      EXPECT_TRUE(trace.has("DynamicConfigDataProvider|"));
      EXPECT_TRUE(trace.has("89] partition " + std::to_string(id) + " corrupt"));
    } else {
      EXPECT_EQ(failure.code, vqmxl::kErrorCorruptNonvolatileMemory) << id;
    }
  }
  // Any other read failure throws even for kSelfCal.
  dstest::MemoryAccessor accessor;
  accessor.readFailure = -52008;
  EXPECT_EQ(failureOf([&] { DynamicConfigDataProvider provider(false, kSelfCal, accessor, 1, nullptr); }).code, -52008);

  accessor.readFailure = vqmxl::kErrorCorruptNonvolatileMemory;
  const dstest::TraceCapture trace;
  // A tolerated corrupt read leaves a dirty provider whose image is the reset record, so the next
  // flush rewrites the partition.
  DynamicConfigDataProvider provider(false, kSelfCal, accessor, 1, nullptr);
  EXPECT_TRUE(provider.isDirty());
  EXPECT_EQ(partitionBytesOf(provider), resetRecord(kSelfCal));
}

// Unparsable bytes in either self-calibration partition are tolerated. The provider is empty and
// dirty, corruption is traced, and exactly one warning is posted to the log, carrying its constant
// name and reporting site.
TEST(DynamicProvider, CorruptSelfCalPartitionPostsAWarning) {
  struct Case {
    uint32_t id;
    int32_t warning;
    const char* constant;
    int line;
  };
  // Each id expects its own warning code, constant name and site line.
  const Case cases[] = {{kSelfCal, 1073385490, "vqmxl::kWarningSelfCalCorrupted", 125},
                        {kSelfCalRange, 1073385491, "vqmxl::kWarningSelfCalRangeCorrupted", 129}};
  for (const Case& c : cases) {
    Bytes bytes = storedPartition(c.id);
    bytes.resize(40);  // ends inside the first group
    dstest::MemoryAccessor accessor;
    accessor.partitions[c.id].bytes = bytes;
    sdiStatusHandling::StatusMessageLog log;
    const dstest::TraceCapture trace;
    DynamicConfigDataProvider provider(false, c.id, accessor, 1, &log);
    EXPECT_TRUE(provider.isDirty());
    EXPECT_TRUE(found(provider, ConfigDataUID(0x8000, 77)).empty());
    EXPECT_TRUE(trace.has("DynamicConfigDataProvider|"));
    EXPECT_TRUE(trace.has("121] partition " + std::to_string(c.id) + " corrupt"));
    CollectingReporter reporter;
    log.reportAll(reporter);
    EXPECT_EQ(reporter.codes, std::vector<int32_t>{c.warning});
    ASSERT_EQ(reporter.texts.size(), 1u);
    EXPECT_NE(reporter.texts[0].find(std::string("\"error_constant\":\"") + c.constant + "\""), std::string::npos);
    EXPECT_NE(reporter.texts[0].find("\"translator\":\"mxlator_vq8217HAL\""), std::string::npos);
    EXPECT_NE(reporter.texts[0].find(dstest::site("DataServer/DynamicConfigDataProvider", c.line)), std::string::npos);

    // Without a log the provider is made all the same.
    DynamicConfigDataProvider quiet(false, c.id, accessor, 1, nullptr);
    EXPECT_TRUE(found(quiet, ConfigDataUID(0x8000, 77)).empty());

    // Running out of memory while parsing is tolerated like any other
    // failure of a self-calibration partition.
    accessor.partitions[c.id].bytes = storedPartition(c.id);
    sdiStatusHandling::StatusMessageLog memoryLog;
    {
      // Refusing the class name's allocation makes parsing run out of memory; this is tolerated
      // and gives the same single warning.
      const dstest::RefuseAllocation refuse(std::string("Map Data.tbclass").size() + 1);
      const auto failure =
          failureOf([&] { DynamicConfigDataProvider provider(false, c.id, accessor, 1, &memoryLog); });
      EXPECT_FALSE(failure.thrown) << failure.code;
    }
    CollectingReporter memoryReporter;
    memoryLog.reportAll(memoryReporter);
    EXPECT_EQ(memoryReporter.codes, std::vector<int32_t>{c.warning});
  }
}

// Corrupt partitions of other classes fail with a clear status, never a
// crash, and never allocate by a count that the bytes cannot hold.
TEST(DynamicProvider, CorruptPartitionsAreRefused) {
  const Bytes valid = storedPartition(kCalibration);
  // Overwrites four bytes at `offset` with `value`, most significant byte first, in a copy of the
  // valid image.
  const auto withU32At = [&](size_t offset, uint32_t value) {
    Bytes bytes = valid;
    bytes[offset] = static_cast<uint8_t>(value >> 24);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 16);
    bytes[offset + 2] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 3] = static_cast<uint8_t>(value);
    return bytes;
  };
  // Offsets are sums of the field sizes before each count. With the 46-character path, groupCount
  // is 3+4+8+50 = 65, className 69, elementCount 69+4+16 = 89, and payload 95.
  const size_t groupCount = 3 + 4 + (4 + 4) + (4 + kContainerPath.size());
  const size_t className = groupCount + 4;
  const size_t elementCount = className + 4 + std::string("Map Data.tbclass").size();
  const size_t payload = elementCount + 4 + 2;
  // These checks confirm the arithmetic: three groups, three Map Data elements, and a three-byte
  // first payload.
  ASSERT_EQ(valid[groupCount + 3], 3);
  ASSERT_EQ(valid[elementCount + 3], 3);
  ASSERT_EQ(valid[payload + 3], 3);
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t code;
  };
  // Every count forced past the end of the image, and every truncation, must give the same
  // read-failure code rather than a large allocation or a crash.
  const Case cases[] = {
      {"one byte", Bytes{2}, -1074098027},
      {"cut in the key", Bytes(valid.begin(), valid.begin() + 10), -1074098027},
      {"cut in a group", Bytes(valid.begin(), valid.begin() + 100), -1074098027},
      {"cut before the tail", Bytes(valid.begin(), valid.end() - 1), -1074098027},
      {"group count past the end", withU32At(groupCount, 0xFFFFFFFF), -1074098027},
      {"element count past the end", withU32At(elementCount, 0x10000000), -1074098027},
      {"payload past the end", withU32At(payload, 0xFFFFFFF0), -1074098027},
      {"class name past the end", withU32At(className, 0x7FFFFFFF), -1074098027},
      {"older version", partitionBytes(kCalibration, {}, {1, 1, 1}), -1074098135},
      {"newer reader needed", partitionBytes(kCalibration, {}, {3, 3, 3}), -1074098133},
      {"duplicate key",
       partitionBytes(kCalibration, {{"Map Data.tbclass", {{1, 2, "a", 5, 5}, {1, 2, "b", 5, 5}}, ""}}), -1074097903},
  };
  // Each image is tried both through the accessor read and through the constructor over given
  // bytes, and both must report the same code.
  for (const Case& c : cases) {
    dstest::MemoryAccessor accessor;
    accessor.partitions[kCalibration].bytes = c.bytes;
    const auto failure =
        failureOf([&] { DynamicConfigDataProvider provider(false, kCalibration, accessor, 1, nullptr); });
    EXPECT_EQ(failure.code, c.code) << c.name;
    const auto over =
        failureOf([&] { DynamicConfigDataProvider provider(false, kCalibration, accessor, c.bytes, 1, nullptr); });
    EXPECT_EQ(over.code, c.code) << c.name;
  }
}

// setPartitionBytes adds items group by group. When the second group repeats a key, the first
// group's item remains, the old items are gone, and the provider is dirty.
TEST(DynamicProvider, ParseFailureLeavesWhatWasAddedSoFar) {
  dstest::MemoryAccessor accessor;
  accessor.partitions[kCalibration].bytes = storedPartition(kCalibration);
  DynamicConfigDataProvider provider(false, kCalibration, accessor, kWriteMode, nullptr);
  const Bytes duplicate = partitionBytes(
      kCalibration, {{"Map Data.tbclass", {{0, 0, "a", 1, 1}}, ""}, {"Map Data.tbclass", {{0, 0, "b", 1, 1}}, ""}});
  EXPECT_EQ(failureOf([&] { provider.setPartitionBytes(duplicate.data(), duplicate.size(), 0); }).code, -1074097903);
  const ItemList items = found(provider, ConfigDataUID(1, 1));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::string(items[0]->bytes().c_str(), items[0]->bytes().length()), "a");
  EXPECT_TRUE(found(provider, ConfigDataUID(0x8000, 77)).empty());
  EXPECT_TRUE(provider.isDirty());
  // No bytes hold no partition record: a read failure like any other.
  EXPECT_EQ(failureOf([&] { provider.setPartitionBytes(nullptr, 0, 0); }).code, -1074098027);
  EXPECT_TRUE(found(provider, ConfigDataUID(1, 1)).empty());
}

}  // namespace
