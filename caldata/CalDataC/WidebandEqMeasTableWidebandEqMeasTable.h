// The wideband equalizer measurement table: measured bands with their
// settings subsets, measurement and filter parameters and response.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/BandTableFamily.h"
#include "caldata/CalDataC/NamedRecords.h"
#include "caldata/CalDataC/Settings.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// Holds the names, version and read rule given as the first parameter to the shared band-table
// templates below, so their instantiations carry this table's class names.
struct WidebandEqMeasTableNames {
  static constexpr const char* kRecord = "WidebandEqMeasTableWidebandEqMeasTable";
  static constexpr const char* kTable = "WidebandEqMeasTableTable";
  static constexpr const char* kBand = "WidebandEqMeasTableBand";
  static constexpr const char* kFilterParameters = "WidebandEqMeasTableFilterParameters";
  static constexpr const char* kQCorrections = "WidebandEqMeasTableQCorrections";
  static constexpr uint8_t kVersion = 2;
  // The record's u16 reads as 0 when its header is refused.
  static constexpr bool kValueZeroedWhenRefused = true;
};

using WidebandEqMeasTableFilterParameters = BandFilterParameters<WidebandEqMeasTableNames>;
using WidebandEqMeasTableQCorrections = BandQCorrections<WidebandEqMeasTableNames>;

// One setting: the u16, then the four double lists, stored inline as nested fields.
struct WidebandEqMeasTableSettings : Record<WidebandEqMeasTableSettings> {
  static constexpr const char* kClassName = "WidebandEqMeasTableSettings";

  uint16_t value = 0;
  FourDoubleLists lists;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTableSettings::value, &WidebandEqMeasTableSettings::lists);
  }
};

using WidebandEqMeasTableSettingsSubset =
    SettingsSubsetOf<"WidebandEqMeasTableSettingsSubset", WidebandEqMeasTableSettings>;

using WidebandEqMeasTableMeasurmentParameter = MeasurementParametersOf<"WidebandEqMeasTableMeasurmentParameter">;

using WidebandEqMeasTableFrequencyOffsetsArray =
    ValueAndList<"WidebandEqMeasTableFrequencyOffsetsArray", uint16_t, WidebandEqMeasTableQCorrections>;

}  // namespace CalDataC

namespace sdiSerialization {
// A grid of frequency-offset arrays, each through its writeFields.
template <>
inline constexpr bool kNamedGridWriter<CalDataC::WidebandEqMeasTableFrequencyOffsetsArray> = true;
// Declared before any use so that other sources call the definition in the source file instead of
// instantiating the primary template. That definition must match this signature exactly.
template <>
void tDataWriter::write2dArray<CalDataC::WidebandEqMeasTableFrequencyOffsetsArray>(
    const std::vector<std::vector<CalDataC::WidebandEqMeasTableFrequencyOffsetsArray>>& rows,
    nVQAPALS100::tStatus& status) noexcept;
}  // namespace sdiSerialization

namespace CalDataC {

using WidebandEqMeasTableResponseEntry = BandResponseEntry;

// The measured response: four doubles, then the offset grids by their grid codec, then the
// response grids through writeResponseGrid.
struct WidebandEqMeasTableResponse : Record<WidebandEqMeasTableResponse> {
  static constexpr const char* kClassName = "WidebandEqMeasTableResponse";

  double first = 0;
  double second = 0;
  double third = 0;
  double fourth = 0;
  // Each element is a Grid, so it is stored with row and column counts, not as an array of arrays.
  std::vector<Grid<WidebandEqMeasTableFrequencyOffsetsArray>> offsetGrids;
  std::vector<Grid<WidebandEqMeasTableResponseEntry>> responseGrids;

  static constexpr auto describe() noexcept {
    using R = WidebandEqMeasTableResponse;
    // Reading uses the plain list codec for responseGrids; only writing goes through
    // writeResponseGrid.
    return fields(&R::first, &R::second, &R::third, &R::fourth, &R::offsetGrids,
                  elementsWrittenBy<&R::writeResponseGrid>(&R::responseGrids));
  }

  // One response grid: rows and columns (the first row's length), then
  // every cell as its two f64 and its two f64[]; nothing with an error, a
  // row shorter than the first is -52005 before anything is written.
  static void writeResponseGrid(const Grid<WidebandEqMeasTableResponseEntry>& grid, tDataWriter& writer,
                                tStatus& status);
};

using WidebandEqMeasTableBand = BandOfTable<WidebandEqMeasTableNames, WidebandEqMeasTableSettingsSubset,
                                            WidebandEqMeasTableMeasurmentParameter, WidebandEqMeasTableResponse>;
using WidebandEqMeasTableTable = BandTable<WidebandEqMeasTableNames, WidebandEqMeasTableBand>;
using WidebandEqMeasTableWidebandEqMeasTable = BandTableRecord<WidebandEqMeasTableNames, WidebandEqMeasTableTable>;

}  // namespace CalDataC

// Each declaration here needs a matching CALDATA_DEFINE_RECORD in the source. Extern template
// suppresses instantiation elsewhere, so a missing definition fails at link time.
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableFilterParameters)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableQCorrections)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableSettings)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableSettingsSubset)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableMeasurmentParameter)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableFrequencyOffsetsArray)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableResponse)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableBand)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableTable)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableWidebandEqMeasTable)
