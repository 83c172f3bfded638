// DMM calibration: a list, two grids of pairs, a number and a 128-bit value.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct DmmCalTable : TopLevelRecord<DmmCalTable> {
  static constexpr const char* kClassName = "DmmCalTable";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Pair {
    double first = 0;
    double second = 0;

    static constexpr auto describe() noexcept { return fields(&Pair::first, &Pair::second); }
  };

  std::vector<double> values;
  Grid<Pair> firstGrid;
  Grid<Pair> secondGrid;
  double value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&DmmCalTable::values, &DmmCalTable::firstGrid, &DmmCalTable::secondGrid, &DmmCalTable::value,
                  &DmmCalTable::stamp);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::DmmCalTable)
