// Gain configuration: a table of bands, each with two 32-bit values, its
// gain-setting grids and its responses (a frequency range and a grid).
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// Two doubles, lower first; the record enforces no ordering between them.
struct GainConfigTableFrequencyRange : Record<GainConfigTableFrequencyRange> {
  static constexpr const char* kClassName = "GainConfigTableFrequencyRange";

  double lower = 0;
  double upper = 0;

  static constexpr auto describe() noexcept {
    return fields(&GainConfigTableFrequencyRange::lower, &GainConfigTableFrequencyRange::upper);
  }
};

// A scalar followed by a double grid.
struct GainConfigTableData : Record<GainConfigTableData> {
  static constexpr const char* kClassName = "GainConfigTableData";

  double value = 0;
  Grid<double> grid;

  static constexpr auto describe() noexcept { return fields(&GainConfigTableData::value, &GainConfigTableData::grid); }
};

// Nests two whole records, the range first and then its data.
struct GainConfigTableResponse : Record<GainConfigTableResponse> {
  static constexpr const char* kClassName = "GainConfigTableResponse";

  GainConfigTableFrequencyRange range;
  GainConfigTableData data;

  static constexpr auto describe() noexcept {
    return fields(&GainConfigTableResponse::range, &GainConfigTableResponse::data);
  }
};

// A single grid wrapped as its own record, so a band can hold a list of them.
struct GainConfigTableGainSettings : Record<GainConfigTableGainSettings> {
  static constexpr const char* kClassName = "GainConfigTableGainSettings";

  Grid<double> settings;

  static constexpr auto describe() noexcept { return fields(&GainConfigTableGainSettings::settings); }
};

// The two 32-bit values lead, ahead of the band's two variable-length record lists.
struct GainConfigTableBand : Record<GainConfigTableBand> {
  static constexpr const char* kClassName = "GainConfigTableBand";

  uint32_t first = 0;
  uint32_t second = 0;
  std::vector<GainConfigTableGainSettings> gainSettings;
  std::vector<GainConfigTableResponse> responses;

  static constexpr auto describe() noexcept {
    return fields(&GainConfigTableBand::first, &GainConfigTableBand::second, &GainConfigTableBand::gainSettings,
                  &GainConfigTableBand::responses);
  }
};

// The bands come first, then two doubles, a 128-bit stamp and a closing grid.
struct GainConfigTableTable : Record<GainConfigTableTable> {
  static constexpr const char* kClassName = "GainConfigTableTable";

  std::vector<GainConfigTableBand> bands;
  double first = 0;
  double second = 0;
  // Value-initialized, so a default table holds a zero stamp.
  uint128 stamp{};
  Grid<double> grid;

  static constexpr auto describe() noexcept {
    return fields(&GainConfigTableTable::bands, &GainConfigTableTable::first, &GainConfigTableTable::second,
                  &GainConfigTableTable::stamp, &GainConfigTableTable::grid);
  }
};

// The only top-level record in this header, so it alone declares versions; the six nested records
// carry no kVersions.
struct GainConfigTableGainConfigTable : TopLevelRecord<GainConfigTableGainConfigTable> {
  static constexpr const char* kClassName = "GainConfigTableGainConfigTable";
  // Accepts version 2 as the single declared version.
  static constexpr Versions kVersions = onlyVersion(2);

  GainConfigTableTable table;

  static constexpr auto describe() noexcept { return fields(&GainConfigTableGainConfigTable::table); }
};

}  // namespace CalDataC

// Each declaration here matches a definition in the source file, listed in the same order.
CALDATA_DECLARE_RECORD(CalDataC::GainConfigTableFrequencyRange)
CALDATA_DECLARE_RECORD(CalDataC::GainConfigTableData)
CALDATA_DECLARE_RECORD(CalDataC::GainConfigTableResponse)
CALDATA_DECLARE_RECORD(CalDataC::GainConfigTableGainSettings)
CALDATA_DECLARE_RECORD(CalDataC::GainConfigTableBand)
CALDATA_DECLARE_RECORD(CalDataC::GainConfigTableTable)
CALDATA_DECLARE_RECORD(CalDataC::GainConfigTableGainConfigTable)
