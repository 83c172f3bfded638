// LO path gain configuration: the RF table's layout with one more 32-bit
// value at its start.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/GainConfigTables.h"

namespace CalDataC {

// Supplies only the band class-name text. GainConfigTablesBand takes it as a template argument, so
// this band keeps the shared band layout under a name of its own.
struct LoGainConfigTableNames {
  static constexpr const char* kBand = "LoGainConfigTableBand";
};
using LoGainConfigTableBand = GainConfigTablesBand<LoGainConfigTableNames>;

// The fields after leading are ids, bands, value, stamp and grid, which is the same sequence that
// IdsBandsTable in PlainElements.h describes.
struct LoGainConfigTableTable : Record<LoGainConfigTableTable> {
  static constexpr const char* kClassName = "LoGainConfigTableTable";

  // Stored first, ahead of ids; it is the one field that sets this layout apart.
  uint32_t leading = 0;
  std::vector<uint32_t> ids;
  std::vector<LoGainConfigTableBand> bands;
  double value = 0;
  uint128 stamp{};
  Grid<double> grid;

  static constexpr auto describe() noexcept {
    return fields(&LoGainConfigTableTable::leading, &LoGainConfigTableTable::ids, &LoGainConfigTableTable::bands,
                  &LoGainConfigTableTable::value, &LoGainConfigTableTable::stamp, &LoGainConfigTableTable::grid);
  }
};

struct LoGainConfigTable : TopLevelRecord<LoGainConfigTable> {
  static constexpr const char* kClassName = "LoGainConfigTable";
  // Version 2 is the only version named for this record.
  static constexpr Versions kVersions = onlyVersion(2);

  LoGainConfigTableTable table;

  static constexpr auto describe() noexcept { return fields(&LoGainConfigTable::table); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::LoGainConfigTableBand)
CALDATA_DECLARE_RECORD(CalDataC::LoGainConfigTableTable)
CALDATA_DECLARE_RECORD(CalDataC::LoGainConfigTable)
