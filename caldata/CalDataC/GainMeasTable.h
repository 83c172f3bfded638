// Gain measurement: a table of bands, each with its settings, its grids of
// additional settings and its responses. Also the measurements record (two
// grids) that the RF input and output gain measurement bands hold.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// A list of double-list pairs from PlainElements.h, with no further fields.
struct GainMeasTableSettings : Record<GainMeasTableSettings> {
  static constexpr const char* kClassName = "GainMeasTableSettings";

  std::vector<DoubleListPair> pairs;

  static constexpr auto describe() noexcept { return fields(&GainMeasTableSettings::pairs); }
};

// Two doubles and a 16-bit value; only the last field is wrapped by zeroedWhenStopped.
struct GainMeasTableAdditionalSettings : Record<GainMeasTableAdditionalSettings> {
  static constexpr const char* kClassName = "GainMeasTableAdditionalSettings";

  double first = 0;
  double second = 0;
  uint16_t value = 0;

  // The plain member pointers and the wrapped one mix freely in fields(), in stored order.
  static constexpr auto describe() noexcept {
    return fields(&GainMeasTableAdditionalSettings::first, &GainMeasTableAdditionalSettings::second,
                  zeroedWhenStopped(&GainMeasTableAdditionalSettings::value));
  }
};

}  // namespace CalDataC

namespace sdiSerialization {
// A grid of additional settings, each through its writeFields.
template <>
inline constexpr bool kNamedGridWriter<CalDataC::GainMeasTableAdditionalSettings> = true;
// Declared here and defined in the source file; an explicit specialization must be visible before
// any use that would instantiate the primary template, or the program is ill-formed. It sits
// between the settings record and the records that hold grids of it.
template <>
void tDataWriter::write2dArray<CalDataC::GainMeasTableAdditionalSettings>(
    const std::vector<std::vector<CalDataC::GainMeasTableAdditionalSettings>>& rows,
    nVQAPALS100::tStatus& status) noexcept;
}  // namespace sdiSerialization

namespace CalDataC {

// The same shape as GainConfigTablesResponses, but its grid is a plain double field with no
// single-precision conversion.
struct GainMeasTableResponses : Record<GainMeasTableResponses> {
  static constexpr const char* kClassName = "GainMeasTableResponses";

  std::vector<double> values;
  Grid<double> grid;

  static constexpr auto describe() noexcept {
    return fields(&GainMeasTableResponses::values, &GainMeasTableResponses::grid);
  }
};

// Also held by LfGainMeasTableBand in GainStatesSubsets.h, so changing its fields changes those
// bands too.
struct GainMeasTablesMeasurements : Record<GainMeasTablesMeasurements> {
  static constexpr const char* kClassName = "GainMeasTablesMeasurements";

  Grid<double> first;
  Grid<double> second;

  static constexpr auto describe() noexcept {
    return fields(&GainMeasTablesMeasurements::first, &GainMeasTablesMeasurements::second);
  }
};

// Three lists of records lead; the three doubles follow them.
struct GainMeasTableBand : Record<GainMeasTableBand> {
  static constexpr const char* kClassName = "GainMeasTableBand";

  std::vector<GainMeasTableSettings> settings;
  // A list of grids, each grid carrying its own counts, so different grids may have different
  // shapes.
  std::vector<Grid<GainMeasTableAdditionalSettings>> additionalSettings;  // each grid with its own counts
  std::vector<GainMeasTableResponses> responses;
  double first = 0;
  double second = 0;
  double third = 0;

  static constexpr auto describe() noexcept {
    return fields(&GainMeasTableBand::settings, &GainMeasTableBand::additionalSettings, &GainMeasTableBand::responses,
                  &GainMeasTableBand::first, &GainMeasTableBand::second, &GainMeasTableBand::third);
  }
};

struct GainMeasTableTable : Record<GainMeasTableTable> {
  static constexpr const char* kClassName = "GainMeasTableTable";

  // Two 16-bit values lead, ahead of the band list.
  uint16_t first = 0;
  uint16_t second = 0;
  std::vector<GainMeasTableBand> bands;
  double value = 0;
  // Value-initialized, so a default table holds a zero stamp.
  uint128 stamp{};
  Grid<double> grid;

  static constexpr auto describe() noexcept {
    return fields(&GainMeasTableTable::first, &GainMeasTableTable::second, &GainMeasTableTable::bands,
                  &GainMeasTableTable::value, &GainMeasTableTable::stamp, &GainMeasTableTable::grid);
  }
};

// The only top-level record here; the six nested records carry no version.
struct GainMeasTable : TopLevelRecord<GainMeasTable> {
  static constexpr const char* kClassName = "GainMeasTable";
  // Version 4 is the single declared version.
  static constexpr Versions kVersions = onlyVersion(4);

  GainMeasTableTable table;

  static constexpr auto describe() noexcept { return fields(&GainMeasTable::table); }
};

}  // namespace CalDataC

// These declarations follow the same order as the definitions in the source file.
CALDATA_DECLARE_RECORD(CalDataC::GainMeasTableSettings)
CALDATA_DECLARE_RECORD(CalDataC::GainMeasTableAdditionalSettings)
CALDATA_DECLARE_RECORD(CalDataC::GainMeasTableResponses)
CALDATA_DECLARE_RECORD(CalDataC::GainMeasTablesMeasurements)
CALDATA_DECLARE_RECORD(CalDataC::GainMeasTableBand)
CALDATA_DECLARE_RECORD(CalDataC::GainMeasTableTable)
CALDATA_DECLARE_RECORD(CalDataC::GainMeasTable)
