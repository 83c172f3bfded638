// Every described record class, from its description and its fixtures: the
// hand-written stored forms read and write as their fixture says, records
// filled from the description write, read back and write again to the same
// bytes, and a fresh record is zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "caldata/CalDataC/Partition.h"
#include "caldata/CalDataC/SettlingTime.h"
#include "tests/caldata/Fixtures.h"
#include "tests/caldata/support/RecordClassOps.h"

namespace {

using caldatatest::Bytes;
using caldatatest::RecordClassOps;
using nVQAPALS100::tStatus;

Bytes written(const RecordClassOps& ops, const CalDataC::iCalData& record, int64_t& code) {
  tStatus status;
  sdihal::nVQAPAL000::tVector<char> output(64, status);
  sdiSerialization::tDataWriter writer(output);
  ops.writeFields(record, writer, status);
  code = status.code;
  return Bytes(output.begin(), output.end());
}

// Reads the bytes into record; the code, and whether every byte was used.
int64_t readInto(const RecordClassOps& ops, CalDataC::iCalData& record, const Bytes& bytes, bool& consumedAll) {
  tStatus status;
  sdiSerialization::tDataReader reader(bytes.data(), bytes.size());
  ops.readFields(record, reader, status);
  consumedAll = reader.remaining() == 0;
  return status.code;
}

TEST(RecordClasses, HandWrittenFixturesReadAndWriteAsStored) {
  for (const RecordClassOps& ops : caldatatest::everyRecordClass()) {
    SCOPED_TRACE(ops.name);
    const auto fixtures =
        caldatatest::loadFixtures(std::string(VQ_SOURCE_DIR) + "/tests/caldata/fixtures/" + ops.name + ".txt");
    ASSERT_FALSE(fixtures.empty()) << "every class has fixtures";
    for (const auto& fixture : fixtures) {
      SCOPED_TRACE(fixture.name);
      const auto record = ops.make();
      bool consumedAll = false;
      const int64_t readCode = readInto(ops, *record, fixture.bytes, consumedAll);
      EXPECT_EQ(readCode, fixture.readCode);
      if (readCode != 0) {
        continue;
      }
      EXPECT_TRUE(consumedAll);
      int64_t writeCode = 0;
      const Bytes out = written(ops, *record, writeCode);
      EXPECT_EQ(writeCode, fixture.writeCode);
      if (fixture.writeCode == 0) {
        EXPECT_EQ(out, fixture.writtenSame ? fixture.bytes : fixture.written);
      }
    }
  }
}

TEST(RecordClasses, FilledFromTheDescriptionRoundTripByteExact) {
  for (const RecordClassOps& ops : caldatatest::everyRecordClass()) {
    SCOPED_TRACE(ops.name);
    for (uint64_t seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(seed);
      const auto original = caldatatest::sampledRecord(ops, seed, seed % 5);
      int64_t code = 0;
      const Bytes first = written(ops, *original, code);
      ASSERT_EQ(code, 0);

      const auto back = ops.make();
      bool consumedAll = false;
      ASSERT_EQ(readInto(ops, *back, first, consumedAll), 0);
      EXPECT_TRUE(consumedAll);
      EXPECT_EQ(written(ops, *back, code), first);
      EXPECT_EQ(code, 0);
    }
  }
}

TEST(RecordClasses, FreshRecordsAreZeroAndNameTheirClass) {
  for (const RecordClassOps& ops : caldatatest::everyRecordClass()) {
    SCOPED_TRACE(ops.name);
    const auto fresh = ops.make();
    EXPECT_TRUE(ops.isZero(*fresh));
    EXPECT_STREQ(fresh->getClassName(), ops.name);
  }
}

uint64_t gOutputBound = 0;
bool withinOutputBound(uint64_t bytes) noexcept { return bytes <= gOutputBound; }

// An output that cannot grow past a bound is memory full, never a short
// record reported as written: what is there is the start of the whole form.
TEST(RecordClasses, AnOutputThatCannotGrowIsMemoryFull) {
  for (const RecordClassOps& ops : caldatatest::everyRecordClass()) {
    SCOPED_TRACE(ops.name);
    const auto original = caldatatest::sampledRecord(ops, 11, 3);
    int64_t code = 0;
    const Bytes full = written(ops, *original, code);
    ASSERT_EQ(code, 0);
    for (uint64_t bound = 64; bound < 2 * full.size(); bound *= 2) {
      SCOPED_TRACE(bound);
      tStatus status;
      sdihal::nVQAPAL000::tVector<char> output(64, status);
      sdiSerialization::tDataWriter writer(output);
      gOutputBound = bound;
      sdihal::nVQAPAL000::containerAllocationGate = &withinOutputBound;
      ops.writeFields(*original, writer, status);
      sdihal::nVQAPAL000::containerAllocationGate = nullptr;
      const Bytes out(output.begin(), output.end());
      if (status.code == 0) {
        EXPECT_EQ(out, full);
      } else {
        EXPECT_EQ(status.code, -52000);
        EXPECT_LT(out.size(), full.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), full.begin()));
      }
      if (full.size() > 64 && bound == 64) {
        EXPECT_EQ(status.code, -52000);
      }
    }
  }
}

// Every input that ends early fails with the record error, whatever the cut;
// settling points, which are ordered also when the input ends inside them,
// may fail instead with the out-of-range error of their ordering.
TEST(RecordClasses, EveryTruncationIsTheRecordError) {
  for (const RecordClassOps& ops : caldatatest::everyRecordClass()) {
    SCOPED_TRACE(ops.name);
    const auto original = caldatatest::sampledRecord(ops, 7, 3);
    int64_t code = 0;
    const Bytes full = written(ops, *original, code);
    for (size_t cut = 0; cut < full.size(); ++cut) {
      const auto partial = ops.make();
      bool consumedAll = false;
      try {
        EXPECT_EQ(readInto(ops, *partial, Bytes(full.begin(), full.begin() + cut), consumedAll),
                  sdiSerialization::kErrorRecordTruncated)
            << "cut at " << cut;
      } catch (const std::out_of_range&) {
        EXPECT_EQ(*ops.type, typeid(CalDataC::SettlingTime)) << "cut at " << cut;
      }
    }
  }
}

// A version error names the source of the record's own class ("CalDataC/"
// and its name), on read and on write.
TEST(RecordClasses, VersionErrorsNameTheClassSource) {
  for (const RecordClassOps& ops : caldatatest::everyRecordClass()) {
    if (!ops.topLevel) {
      continue;
    }
    SCOPED_TRACE(ops.name);
    const std::string source = std::string("CalDataC/") + ops.name;
    int64_t code = 0;
    Bytes stored = written(ops, *caldatatest::sampledRecord(ops, 3, 2), code);
    ASSERT_EQ(code, 0);
    Bytes unsupported = stored;
    unsupported[0] = 0;
    unsupported[1] = 0xFF;
    tStatus readStatus;
    sdiSerialization::tDataReader reader(unsupported.data(), unsupported.size());
    ops.readFields(*ops.make(), reader, readStatus);
    EXPECT_EQ(readStatus.code, sdiSerialization::kErrorVersionNotSupported) << "the first error stays";
    EXPECT_EQ(std::string(readStatus.file), source);

    // A stored record whose minimum write version is beyond this code.
    stored[2] = 0xFF;
    const auto record = ops.make();
    bool consumedAll = false;
    ASSERT_EQ(readInto(ops, *record, stored, consumedAll), 0);
    tStatus writeStatus;
    sdihal::nVQAPAL000::tVector<char> output(64, writeStatus);
    sdiSerialization::tDataWriter writer(output);
    ops.writeFields(*record, writer, writeStatus);
    EXPECT_EQ(writeStatus.code, sdiSerialization::kErrorVersionTooNew);
    EXPECT_EQ(std::string(writeStatus.file), source);
    EXPECT_EQ(output.size(), 0u);
  }
}

TEST(PartitionRecord, KeyIsReadEvenWhenTheVersionIsRefused) {
  const Bytes bytes{1, 1, 1, 0, 0, 0, 5, 0, 0, 0, 1, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  CalDataC::Partition partition;
  tStatus status;
  sdiSerialization::tDataReader reader(bytes.data(), bytes.size());
  partition.readFields(reader, status);
  EXPECT_EQ(status.code, sdiSerialization::kErrorVersionNotSupported);
  EXPECT_EQ(partition.key.partitionId, 5u);
  EXPECT_EQ(std::string(partition.key.text.c_str()), "a");
}

}  // namespace
