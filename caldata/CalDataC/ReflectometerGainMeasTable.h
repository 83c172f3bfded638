// Reflectometer gain calibration measurements: two cascades, the table's
// settings (before the entries), then per frequency a list and two grids.
// No 128-bit value.
#pragma once
#include <vector>

#include "caldata/CalDataC/CalTableElements.h"
#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct ReflectometerGainMeasTable : TopLevelRecord<ReflectometerGainMeasTable> {
  static constexpr const char* kClassName = "ReflectometerGainMeasTable";
  static constexpr Versions kVersions = onlyVersion(1);

  // {f64, f64[], f64[,], f64[,]}
  struct Entry {
    double frequency = 0;
    std::vector<double> values;
    Grid<double> firstGrid;
    Grid<double> secondGrid;

    static constexpr auto describe() noexcept {
      return fields(&Entry::frequency, &Entry::values, &Entry::firstGrid, &Entry::secondGrid);
    }
  };

  CascadeUids firstCascade;
  CascadeUids secondCascade;
  MeasTableSettings settings;
  std::vector<Entry> entries;

  static constexpr auto describe() noexcept {
    return fields(&ReflectometerGainMeasTable::firstCascade, &ReflectometerGainMeasTable::secondCascade,
                  &ReflectometerGainMeasTable::settings, &ReflectometerGainMeasTable::entries);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::ReflectometerGainMeasTable)
