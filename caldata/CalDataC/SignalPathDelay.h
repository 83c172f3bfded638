// Signal path delays. A delay entry holds an array of arrays (each with its
// own count) and a grid (one column count); the two are not alike.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct SignalPathDelay : TopLevelRecord<SignalPathDelay> {
  static constexpr const char* kClassName = "SignalPathDelay";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Delay {
    double value = 0;
    std::vector<std::vector<double>> lists;
    Grid<double> grid;
    std::vector<double> values;

    static constexpr auto describe() noexcept { return fields(&Delay::value, &Delay::lists, &Delay::grid, &Delay::values); }
  };

  struct Table {
    std::vector<uint32_t> first;
    std::vector<uint32_t> second;
    std::vector<Delay> delays;

    static constexpr auto describe() noexcept { return fields(&Table::first, &Table::second, &Table::delays); }
  };

  Table table;

  static constexpr auto describe() noexcept { return fields(&SignalPathDelay::table); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::SignalPathDelay)
