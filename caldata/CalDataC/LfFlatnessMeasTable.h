// Low-frequency flatness measurement: two identifier lists, the flatness
// grid and the filter parameters of the wideband equalizer measurements.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/WidebandEqMeasTables.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// The stored order is two u32 identifier lists, a grid of doubles, then filter parameter records.
struct LfFlatnessMeasTableTable : Record<LfFlatnessMeasTableTable> {
  static constexpr const char* kClassName = "LfFlatnessMeasTableTable";

  std::vector<uint32_t> first;
  std::vector<uint32_t> second;
  // A plain grid of doubles, not of records, so its cells carry no class name.
  Grid<double> flatness;
  // The element type comes from WidebandEqMeasTables.h, so a change to that struct also changes
  // the stored layout of this table.
  std::vector<WidebandEqMeasTablesFilterParameters> filters;

  static constexpr auto describe() noexcept {
    return fields(&LfFlatnessMeasTableTable::first, &LfFlatnessMeasTableTable::second,
                  &LfFlatnessMeasTableTable::flatness, &LfFlatnessMeasTableTable::filters);
  }
};

struct LfFlatnessMeasTable : TopLevelRecord<LfFlatnessMeasTable> {
  static constexpr const char* kClassName = "LfFlatnessMeasTable";
  // Version 3 is the only version named for this record.
  static constexpr Versions kVersions = onlyVersion(3);

  LfFlatnessMeasTableTable table;

  static constexpr auto describe() noexcept { return fields(&LfFlatnessMeasTable::table); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::LfFlatnessMeasTableTable)
CALDATA_DECLARE_RECORD(CalDataC::LfFlatnessMeasTable)
