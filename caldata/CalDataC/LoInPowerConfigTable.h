// LO input power configuration: rows of power cells, every row with its own
// cell count.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct LoInPowerConfigTable : TopLevelRecord<LoInPowerConfigTable> {
  static constexpr const char* kClassName = "LoInPowerConfigTable";
  static constexpr Versions kVersions = onlyVersion(1);

  // A cell holds a double, a double grid, an axis list and a grid of floats.
  struct Cell {
    double value = 0;
    Grid<double> grid;
    std::vector<double> axis;
    // Holds float rather than double cells, so its values are stored at single precision.
    Grid<float> narrow;

    static constexpr auto describe() noexcept { return fields(&Cell::value, &Cell::grid, &Cell::axis, &Cell::narrow); }
  };

  struct Table {
    std::vector<uint32_t> ids;
    std::vector<double> frequencies;
    // A vector of vectors rather than a Grid, so rows can differ in length; for example, rows of 3
    // and 5 cells are both kept as they are.
    std::vector<std::vector<Cell>> cells;

    static constexpr auto describe() noexcept { return fields(&Table::ids, &Table::frequencies, &Table::cells); }
  };

  Table table;
  // value and stamp sit beside the table at top level, not inside it.
  double value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&LoInPowerConfigTable::table, &LoInPowerConfigTable::value, &LoInPowerConfigTable::stamp);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::LoInPowerConfigTable)
