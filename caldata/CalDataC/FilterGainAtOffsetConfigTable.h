// Filter gain at frequency offsets: lists of cell grids (each cell two
// single-precision lists, each grid followed by a number), a number, a
// 128-bit value and the table's own byte block, before the record's.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct FilterGainAtOffsetConfigTable : TopLevelRecord<FilterGainAtOffsetConfigTable> {
  static constexpr const char* kClassName = "FilterGainAtOffsetConfigTable";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Cell {
    std::vector<float> first;
    std::vector<float> second;

    static constexpr auto describe() noexcept { return fields(&Cell::first, &Cell::second); }
  };

  struct CellGrid {
    Grid<Cell> cells;
    float value = 0;

    static constexpr auto describe() noexcept { return fields(&CellGrid::cells, &CellGrid::value); }
  };

  struct Table {
    std::vector<std::vector<CellGrid>> grids;  // an array of arrays: each inner list with its own count
    double value = 0;
    uint128 stamp{};
    Bytes block;

    static constexpr auto describe() noexcept {
      return fields(&Table::grids, &Table::value, &Table::stamp, &Table::block);
    }
  };

  Table table;

  static constexpr auto describe() noexcept { return fields(&FilterGainAtOffsetConfigTable::table); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::FilterGainAtOffsetConfigTable)
