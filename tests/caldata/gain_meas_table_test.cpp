// The gain measurement table read from hand-written stored forms (the
// GainMeasTable fixtures, whose written forms the fixture run checks): every
// value lands in the member that the stored layout gives it, so a layout
// fault that the reader and the writer share (two fields swapped, a field
// of the wrong width) shows here although it writes back the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caldata/CalDataC/GainMeasTable.h"
#include "tests/caldata/Fixtures.h"

namespace {
namespace gainmeastable {

using namespace CalDataC;

caldatatest::Fixture storedCase(const std::string& name) {
  for (auto& fixture : caldatatest::loadFixtures(std::string(VQ_SOURCE_DIR) + "/tests/caldata/fixtures/GainMeasTable.txt")) {
    if (fixture.name == name) {
      return fixture;
    }
  }
  ADD_FAILURE() << "no fixture " << name;
  return {};
}

// The record read from the named fixture; the read must succeed and use
// every byte.
GainMeasTable readCase(const std::string& name) {
  const caldatatest::Fixture fixture = storedCase(name);
  GainMeasTable record;
  tStatus status;
  tDataReader reader(fixture.bytes.data(), fixture.bytes.size());
  record.readFields(reader, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(reader.remaining(), 0u);
  return record;
}

TEST(GainMeasTableLayout, AFullTableReadsEveryValueIntoItsField) {
  const GainMeasTable record = readCase("full_table_of_one_band");
  EXPECT_EQ(record.header.version, 4);
  EXPECT_EQ(record.header.minReadVersion, 4);
  EXPECT_EQ(record.header.minWriteVersion, 4);
  const GainMeasTableTable& table = record.table;
  EXPECT_EQ(table.first, 0x1234);
  EXPECT_EQ(table.second, 0xABCD);
  ASSERT_EQ(table.bands.size(), 1u);

  const GainMeasTableBand& band = table.bands[0];
  ASSERT_EQ(band.settings.size(), 1u);
  ASSERT_EQ(band.settings[0].pairs.size(), 1u);
  EXPECT_EQ(band.settings[0].pairs[0].first, std::vector<double>{1.5});
  EXPECT_EQ(band.settings[0].pairs[0].second, (std::vector<double>{-2.0, 0.25}));

  ASSERT_EQ(band.additionalSettings.size(), 2u);
  EXPECT_TRUE(band.additionalSettings[0].empty()) << "0 rows of 4 columns";
  ASSERT_EQ(band.additionalSettings[1].size(), 1u);
  ASSERT_EQ(band.additionalSettings[1][0].size(), 1u);
  const GainMeasTableAdditionalSettings& additional = band.additionalSettings[1][0][0];
  EXPECT_EQ(additional.first, 3.0);
  EXPECT_EQ(additional.second, 4.0);
  EXPECT_EQ(additional.value, 5);

  ASSERT_EQ(band.responses.size(), 1u);
  EXPECT_EQ(band.responses[0].values, std::vector<double>{6.0});
  EXPECT_EQ(band.responses[0].grid, (Grid<double>{{7.0, 8.0}}));
  EXPECT_EQ(band.first, 9.0);
  EXPECT_EQ(band.second, 10.0);
  EXPECT_EQ(band.third, 11.0);

  EXPECT_EQ(table.value, 12.0);
  EXPECT_EQ(table.stamp.high, 0x0102030405060708u);
  EXPECT_EQ(table.stamp.low, 0x090A0B0C0D0E0F10u);
  EXPECT_EQ(table.grid, (Grid<double>{{13.0}}));
  EXPECT_EQ(record.byteBlock, (Bytes{0xAA, 0xBB, 0xCC}));
}

// A band's array of 0 rows and 4 columns is one empty array; a band of three
// zero counts holds nothing but its three values. Either way the table's
// fields after the band read as stored.
TEST(GainMeasTableLayout, BandsWithoutEntriesReadAsStored) {
  for (const char* name : {"band_with_an_array_of_0_rows_and_4_columns", "band_of_three_zero_counts"}) {
    SCOPED_TRACE(name);
    const GainMeasTable record = readCase(name);
    ASSERT_EQ(record.table.bands.size(), 1u);
    const GainMeasTableBand& band = record.table.bands[0];
    EXPECT_TRUE(band.settings.empty());
    ASSERT_EQ(band.additionalSettings.size(), std::string(name) == "band_of_three_zero_counts" ? 0u : 1u);
    for (const auto& array : band.additionalSettings) {
      EXPECT_TRUE(array.empty());
    }
    EXPECT_TRUE(band.responses.empty());
    EXPECT_EQ(band.first, 1.0);
    EXPECT_EQ(band.second, 2.0);
    EXPECT_EQ(band.third, 3.0);
    EXPECT_EQ(record.table.value, 4.0);
    EXPECT_EQ(record.table.stamp.high, 0u);
    EXPECT_EQ(record.table.stamp.low, 3u);
    EXPECT_TRUE(record.table.grid.empty());
    EXPECT_TRUE(record.byteBlock.empty());
  }
}

}  // namespace gainmeastable
}  // namespace
