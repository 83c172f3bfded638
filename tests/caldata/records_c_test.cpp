// The gain, flatness, synthesizer, VCO and DDS records: what their fixtures
// and the round trip of every described class do not show on their own:
// single-precision grids held in double precision, and classes of one
// layout under different names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "caldata/CalDataC/GainSynthRecordClasses.h"
#include "caldata/CalDataC/RecordCodec.h"
#include "tests/caldata/Fixtures.h"
#include "tests/caldata/RecordSampler.h"

namespace {

using caldatatest::Bytes;
using namespace CalDataC;

template <class T>
Bytes gainRecordBytes(const T& record, int64_t& code) {
  tStatus status;
  sdihal::nVQAPAL000::tVector<char> output(64, status);
  tDataWriter writer(output);
  record.writeFields(writer, status);
  code = status.code;
  return Bytes(output.begin(), output.end());
}

template <class T>
int64_t gainRecordRead(T& record, const Bytes& bytes) {
  tStatus status;
  tDataReader reader(bytes.data(), bytes.size());
  record.readFields(reader, status);
  return status.code;
}

Bytes lastBytes(const Bytes& bytes, size_t n) { return Bytes(bytes.end() - static_cast<std::ptrdiff_t>(n), bytes.end()); }

// A held double goes out as the nearest float32 (beyond its range as an
// infinity of its sign) and comes back as that float32's value.
struct NarrowedValue {
  double held;
  Bytes stored;
  double readBack;
};

const NarrowedValue kNarrowedValues[] = {
    {0.1, {0x3D, 0xCC, 0xCC, 0xCD}, static_cast<double>(0.1f)},
    {1.5, {0x3F, 0xC0, 0x00, 0x00}, 1.5},
    {1e39, {0x7F, 0x80, 0x00, 0x00}, std::numeric_limits<double>::infinity()},
    {-1e39, {0xFF, 0x80, 0x00, 0x00}, -std::numeric_limits<double>::infinity()},
};

TEST(GainRecordsSinglePrecisionGrids, HeldDoublesAreStoredAsTheNearestFloat32) {
  for (const NarrowedValue& value : kNarrowedValues) {
    SCOPED_TRACE(value.held);
    int64_t code = 0;

    GainConfigTablesResponses responses;
    responses.grid = {{value.held}};
    const Bytes responsesBytes = gainRecordBytes(responses, code);
    ASSERT_EQ(code, 0);
    // values count 0, 1 row, 1 column, the value
    ASSERT_EQ(responsesBytes.size(), 16u);
    EXPECT_EQ(lastBytes(responsesBytes, 4), value.stored);
    GainConfigTablesResponses responsesBack;
    ASSERT_EQ(gainRecordRead(responsesBack, responsesBytes), 0);
    EXPECT_EQ(responsesBack.grid.at(0).at(0), value.readBack);

    RfGainAtOffsetConfigTable offsets;
    offsets.header = {};
    offsets.header.version = 1;
    offsets.table.bands.resize(1);
    offsets.table.bands[0].offsets.resize(1);
    offsets.table.bands[0].offsets[0].gains = {{value.held}};
    const Bytes offsetBytes = gainRecordBytes(offsets, code);
    ASSERT_EQ(code, 0);
    RfGainAtOffsetConfigTable offsetsBack;
    ASSERT_EQ(gainRecordRead(offsetsBack, offsetBytes), 0);
    EXPECT_EQ(offsetsBack.table.bands.at(0).offsets.at(0).gains.at(0).at(0), value.readBack);
  }
}

// Classes of one layout under two names write the same bytes from the same
// contents; the LO gain table differs from the RF one by its leading u32.
TEST(GainRecordsSharedLayouts, AlikeClassesWriteAlikeBytes) {
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    int64_t code = 0;

    caldatatest::RecordSampler inSampler(seed, 3);
    caldatatest::RecordSampler outSampler(seed, 3);
    RfInLfGainMeasTableBand inBand;
    RfOutLfGainMeasTableBand outBand;
    inSampler.fill(inBand);
    outSampler.fill(outBand);
    EXPECT_EQ(gainRecordBytes(inBand, code), gainRecordBytes(outBand, code));

    caldatatest::RecordSampler rfSampler(seed, 3);
    RfGainConfigTable rf;
    rfSampler.fill(rf);
    LoGainConfigTable lo;
    lo.header = rf.header;
    lo.byteBlock = rf.byteBlock;
    lo.table.leading = 0x01020304;
    lo.table.ids = rf.table.ids;
    lo.table.value = rf.table.value;
    lo.table.stamp = rf.table.stamp;
    lo.table.grid = rf.table.grid;
    for (const RfGainConfigTableBand& band : rf.table.bands) {
      LoGainConfigTableBand& copy = lo.table.bands.emplace_back();
      copy.value = band.value;
      copy.grid = band.grid;
      copy.responses = band.responses;
    }
    Bytes expected = gainRecordBytes(rf, code);
    ASSERT_EQ(code, 0);
    const Bytes leading{0x01, 0x02, 0x03, 0x04};
    expected.insert(expected.begin() + 3, leading.begin(), leading.end());
    EXPECT_EQ(gainRecordBytes(lo, code), expected);
  }
}

}  // namespace
