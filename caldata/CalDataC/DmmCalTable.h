// DMM calibration: a list, two grids of pairs, a number and a 128-bit value.
#pragma once
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct DmmCalTable : TopLevelRecord<DmmCalTable> {
  static constexpr const char* kClassName = "DmmCalTable";
  static constexpr Versions kVersions = onlyVersion(1);

  std::vector<double> values;
  Grid<DoublePair> firstGrid;
  Grid<DoublePair> secondGrid;
  double value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&DmmCalTable::values, &DmmCalTable::firstGrid, &DmmCalTable::secondGrid, &DmmCalTable::value,
                  &DmmCalTable::stamp);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::DmmCalTable)
