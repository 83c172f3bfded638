// Wideband equalizer and IQ records: what their fixtures do not show. The
// DC offset structure holds a version-2 image in the current form, and a
// ragged grid deep inside one of these records stops the whole record
// before it is written.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "caldata/CalDataC/RecordClasses.h"
#include "caldata/CalDataC/RecordCodec.h"
#include "status/errors/Exception.h"
#include "tests/caldata/Fixtures.h"

namespace {

using caldatatest::Bytes;
using namespace CalDataC;

using caldatatest::hexBytes;

// The bytes that write() stores, or the code that it throws.
Bytes eqWrite(const iCalData& record, int64_t& code) {
  // The status only lives for the vector's construction here; failures of write() itself arrive as
  // thrown exceptions caught below.
  nVQAPALS100::tStatus status;
  sdihal::nVQAPAL000::tVector<char> output(64, status);
  tDataWriter writer(output);
  code = 0;
  // Reset before the try so a successful write reports 0 even when the caller passes a variable
  // still holding an earlier failure code, as the ragged loop does.
  try {
    record.write(writer);
  } catch (const vqerr::ExceptionBase& error) {
    code = error.status.code;
  }
  // Returned even after a throw, so the caller also gets whatever was written before the failure.
  return Bytes(output.begin(), output.end());
}

// Read failures are not caught here; they propagate as exceptions, which is why the empty-row test
// wraps this call in EXPECT_NO_THROW.
void eqRead(iCalData& record, const Bytes& bytes) {
  tDataReader reader(bytes.data(), bytes.size());
  record.read(reader);
}

// The big-endian IEEE-754 bit patterns of 1.0 and 2.0, in the hex form hexBytes reads.
const std::string kEqOne = "3FF0000000000000";
const std::string kEqTwo = "4000000000000000";

TEST(IqDcOffsetRecord, VersionTwoImageIsHeldAndRewrittenInTheCurrentForm) {
  std::string eleven;
  // Builds eleven distinct doubles by adding k to the top mantissa nibble of 2.0. For example, k=1
  // gives 0x4001000000000000 (2.125) and k=11 gives 0x400B000000000000 (3.375). Since k stays
  // below 16, nothing carries into the exponent.
  for (int k = 1; k <= 11; ++k) {
    std::ostringstream value;
    // Every value is at least 0x4000000000000000, so std::hex always prints all 16 digits without
    // needing zero padding.
    value << std::hex << std::uppercase << (0x4000000000000000ULL + (uint64_t(k) << 48));
    eleven += value.str() + " ";
  }
  const Bytes stored = hexBytes("020202 00000000 00000001 00000001 " + kEqOne + " 00000001 " + eleven + kEqTwo +
                             " 00000000000000000000000000000000 00000000");
  IqDcOffsetScalarCalDataStructure record;
  eqRead(record, stored);
  ASSERT_EQ(record.elements.size(), 1u);
  ASSERT_EQ(record.elements[0].entries.size(), 1u);
  const auto& entry = record.elements[0].entries[0];
  const auto& v = entry.values;
  const std::vector<double> held{entry.value, v.v0, v.v1, v.v2, v.v3, v.v4, v.v5,
                                 v.v6,        v.v7, v.v8, v.v9, v.v10, v.v11};
  // The eleven stored doubles fill entry.value and v0 to v9 in order. v10 and v11, which the
  // version-2 image lacks, must stay 0.0.
  for (int k = 0; k < 11; ++k) {
    EXPECT_EQ(held[k], std::bit_cast<double>(0x4000000000000000ULL + (uint64_t(k + 1) << 48))) << k;
  }
  EXPECT_EQ(held[11], 0.0);
  EXPECT_EQ(held[12], 0.0);

  int64_t code = 0;
  const Bytes written = eqWrite(record, code);
  ASSERT_EQ(code, 0);
  // The header is written in the current form 03 03 03, although the record was read as version 2.
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 3), hexBytes("030303"));
  // The 16 extra bytes are the two zero doubles v10 and v11, which the current form stores and
  // version 2 did not.
  EXPECT_EQ(written.size(), stored.size() + 2 * sizeof(double));
  // Writing leaves the record as it was read.
  EXPECT_EQ(record.header.version, 2);
  EXPECT_EQ(record.header.minReadVersion, 2);

  // Reading the current form and writing it again must give the same bytes, so the converted image
  // is stable.
  IqDcOffsetScalarCalDataStructure back;
  eqRead(back, written);
  EXPECT_EQ(eqWrite(back, code), written);
}

// A record holding one ragged grid somewhere inside it.
struct RaggedCase {
  const char* name;
  std::function<std::unique_ptr<iCalData>(bool ragged)> make;
};

std::unique_ptr<iCalData> impairmentsWithCorrections(bool ragged) {
  auto record = std::make_unique<IqImpairmentsConfigTableIqImpairmentsConfigTable>();
  record->table.bands.resize(1);
  auto& grid = record->table.bands[0].response.corrections;
  grid.assign(2, std::vector<std::vector<IqImpairmentsConfigTableQCorrections>>(2));
  if (ragged) {
    // Row 1 now has one cell while row 0 keeps two.
    grid[1].pop_back();
  }
  return record;
}

std::unique_ptr<iCalData> frequencyResponseWithCube(bool ragged) {
  auto record = std::make_unique<WidebandFrequencyResponse>();
  record->groups.assign(1, std::vector<WidebandFrequencyResponseEntry>(1));
  auto& cube = record->groups[0][0].cube;
  cube.assign(2, std::vector<std::vector<float>>(2, std::vector<float>(2, 1.0f)));
  if (ragged) {
    // Plane 1 keeps one row while plane 0 has two, so the raggedness sits in the third dimension.
    cube[1].pop_back();
  }
  return record;
}

std::unique_ptr<iCalData> configTableWithFilterGrid(bool ragged) {
  auto record = std::make_unique<WidebandEqConfigTable>();
  record->table.bands.resize(1);
  record->table.bands[0].filterGrids.resize(1);
  auto& grid = record->table.bands[0].filterGrids[0].filters;
  grid.assign(2, std::vector<WidebandEqConfigTableFilter>(3));
  if (ragged) {
    // A shorter later row (1 against 3) is one of the ragged shapes that must be refused.
    grid[1].resize(1);
  }
  return record;
}

std::unique_ptr<iCalData> receiveTableWithOffsetGrid(bool ragged) {
  auto record = std::make_unique<RfInWidebandEqMeasTable>();
  record->table.bands.resize(1);
  auto& entries = record->table.bands[0].response.list;
  entries.resize(1);
  entries[0].offsetGrid.assign(3, std::vector<WidebandEqMeasTablesFrequencyOffsetsArray>(2));
  if (ragged) {
    // An emptied later row is also ragged, since the first row sets two columns.
    entries[0].offsetGrid[2].resize(0);
  }
  return record;
}

std::unique_ptr<iCalData> scalingFactorsWithFloatGrid(bool ragged) {
  auto record = std::make_unique<WidebandEqScalingFactors>();
  record->grids.resize(1);
  record->grids[0].assign(1, std::vector<WidebandEqScalingFactorsEntry>(1));
  auto& factors = record->grids[0][0][0].factors;
  factors.assign(2, std::vector<float>(2, 2.0f));
  if (ragged) {
    factors[0].push_back(3.0f);  // the first row sets the column count
  }
  return record;
}

TEST(WidebandEqAndIqRecords, RaggedGridsInsideARecordAreRefusedAndTheRecordReadsBackOtherwise) {
  const std::vector<RaggedCase> cases{
      {"impairments correction grid", impairmentsWithCorrections},
      {"frequency response cube", frequencyResponseWithCube},
      {"configuration table filter grid", configTableWithFilterGrid},
      {"receive table offsets grid", receiveTableWithOffsetGrid},
      {"scaling factors float32 grid", scalingFactorsWithFloatGrid},
  };
  for (const RaggedCase& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t code = 0;
    // The even record must write cleanly. Its bytes are the reference for the round trip below.
    const Bytes even = eqWrite(*c.make(false), code);
    ASSERT_EQ(code, 0);
    eqWrite(*c.make(true), code);
    // The refusal arrives as a thrown exception carrying kErrorInvalidParameter, which eqWrite
    // turns into this code.
    EXPECT_EQ(code, sdiSerialization::kErrorInvalidParameter);

    // Reading into a fresh even record and writing again must reproduce the even bytes exactly.
    std::unique_ptr<iCalData> back = c.make(false);
    eqRead(*back, even);
    EXPECT_EQ(eqWrite(*back, code), even);
  }
}

}  // namespace

namespace {

// A grid of rows without elements inside a record is written as it stands
// and reads back, also with next to nothing after it.
TEST(WidebandEqAndIqRecords, GridsOfEmptyRowsAreWrittenAsTheyStand) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<iCalData>(size_t rows)> make;
  };
  const std::vector<Case> cases{
      {"converter input-buffer grid",
       [](size_t rows) -> std::unique_ptr<iCalData> {
         auto record = std::make_unique<AdcInputBufferCurrentStructures>();
         record->currents.resize(1);
         // Each row is an empty vector, so the grid has rows but no cells.
         record->currents[0].grid.assign(rows, {});
         return record;
       }},
      {"frequency response cube, planes without rows",
       [](size_t planes) -> std::unique_ptr<iCalData> {
         auto record = std::make_unique<WidebandFrequencyResponse>();
         record->groups.assign(1, std::vector<WidebandFrequencyResponseEntry>(1));
         record->groups[0][0].cube.assign(planes, {});
         return record;
       }},
      {"frequency response cube, rows without columns",
       [](size_t rows) -> std::unique_ptr<iCalData> {
         auto record = std::make_unique<WidebandFrequencyResponse>();
         record->groups.assign(1, std::vector<WidebandFrequencyResponseEntry>(1));
         // Two planes of rows/2 empty rows each. For example, 4096 gives two planes of 2048 rows.
         record->groups[0][0].cube.assign(2, Grid<float>(rows / 2));
         return record;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t code = 0;
    const Bytes largest = eqWrite(*c.make(4096), code);
    ASSERT_EQ(code, 0);
    // The record made with zero rows shows that reading sizes the grid from the stored counts
    // alone.
    std::unique_ptr<iCalData> back = c.make(0);
    EXPECT_NO_THROW(eqRead(*back, largest));
    EXPECT_EQ(eqWrite(*back, code), largest);

    // 4200 empty rows must write without error and to the same size as 4096, so the stored length
    // does not grow with the number of empty rows.
    const Bytes more = eqWrite(*c.make(4200), code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(more.size(), largest.size());
  }
}

}  // namespace
