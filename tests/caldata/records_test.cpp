// Every described record class, from its description and its fixtures: the
// hand-written stored forms read and write as their fixture says, records
// filled from the description write, read back and write again to the same
// bytes, and a fresh record is zero.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "caldata/CalDataC/RecordClasses.h"
#include "tests/caldata/Fixtures.h"
#include "tests/caldata/RecordSampler.h"

namespace {

using caldatatest::Bytes;
using nVQAPALS100::tStatus;

template <class T>
Bytes written(const T& record, int64_t& code) {
  tStatus status;
  sdihal::nVQAPAL000::tVector<char> output(64, status);
  sdiSerialization::tDataWriter writer(output);
  record.writeFields(writer, status);
  code = status.code;
  return Bytes(output.begin(), output.end());
}

// Reads the bytes into record; the code, and whether every byte was used.
template <class T>
int64_t readInto(T& record, const Bytes& bytes, bool& consumedAll) {
  tStatus status;
  sdiSerialization::tDataReader reader(bytes.data(), bytes.size());
  record.readFields(reader, status);
  consumedAll = reader.remaining() == 0;
  return status.code;
}

// Runs check once per described class with its name.
void forEveryClass(const std::function<void(const std::string&, const std::function<void()>&)>& run,
                   auto&& check) {
  auto each = [&]<class T>() { run(T::kClassName, [&] { check.template operator()<T>(); }); };
  CalDataC::TopLevelRecordClasses::forEach(each);
  CalDataC::NestedRecordClasses::forEach(each);
}

void inScope(const std::string& name, const std::function<void()>& body) {
  SCOPED_TRACE(name);
  body();
}

TEST(RecordClasses, HandWrittenFixturesReadAndWriteAsStored) {
  forEveryClass(inScope, []<class T>() {
    const auto fixtures = caldatatest::loadFixtures(std::string(VQ_SOURCE_DIR) + "/tests/caldata/fixtures/" +
                                                    T::kClassName + ".txt");
    ASSERT_FALSE(fixtures.empty()) << "every class has fixtures";
    for (const auto& fixture : fixtures) {
      SCOPED_TRACE(fixture.name);
      T record;
      bool consumedAll = false;
      const int64_t readCode = readInto(record, fixture.bytes, consumedAll);
      EXPECT_EQ(readCode, fixture.readCode);
      if (readCode != 0) {
        continue;
      }
      EXPECT_TRUE(consumedAll);
      int64_t writeCode = 0;
      const Bytes out = written(record, writeCode);
      EXPECT_EQ(writeCode, fixture.writeCode);
      if (fixture.writeCode == 0) {
        EXPECT_EQ(out, fixture.writtenSame ? fixture.bytes : fixture.written);
      }
    }
  });
}

TEST(RecordClasses, FilledFromTheDescriptionRoundTripByteExact) {
  forEveryClass(inScope, []<class T>() {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(seed);
      caldatatest::RecordSampler sampler(seed, seed % 5);
      T original;
      sampler.fill(original);
      int64_t code = 0;
      const Bytes first = written(original, code);
      ASSERT_EQ(code, 0);

      T back;
      bool consumedAll = false;
      ASSERT_EQ(readInto(back, first, consumedAll), 0);
      EXPECT_TRUE(consumedAll);
      EXPECT_EQ(written(back, code), first);
      EXPECT_EQ(code, 0);
    }
  });
}

TEST(RecordClasses, FreshRecordsAreZeroAndNameTheirClass) {
  forEveryClass(inScope, []<class T>() {
    const T fresh;
    EXPECT_TRUE(caldatatest::isZero(fresh));
    EXPECT_STREQ(fresh.getClassName(), T::kClassName);
  });
}

// Every input that ends early fails with the record error, whatever the cut.
TEST(RecordClasses, EveryTruncationIsTheRecordError) {
  forEveryClass(inScope, []<class T>() {
    caldatatest::RecordSampler sampler(7, 3);
    T original;
    sampler.fill(original);
    int64_t code = 0;
    const Bytes full = written(original, code);
    for (size_t cut = 0; cut < full.size(); ++cut) {
      T partial;
      bool consumedAll = false;
      EXPECT_EQ(readInto(partial, Bytes(full.begin(), full.begin() + cut), consumedAll),
                sdiSerialization::kErrorRecordTruncated)
          << "cut at " << cut;
    }
  });
}

TEST(PartitionRecord, KeyIsReadEvenWhenTheVersionIsRefused) {
  const Bytes bytes{1, 1, 1, 0, 0, 0, 5, 0, 0, 0, 1, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  CalDataC::Partition partition;
  bool consumedAll = false;
  EXPECT_EQ(readInto(partition, bytes, consumedAll), sdiSerialization::kErrorVersionNotSupported);
  EXPECT_EQ(partition.key.partitionId, 5u);
  EXPECT_EQ(std::string(partition.key.text.c_str()), "a");
}

}  // namespace
