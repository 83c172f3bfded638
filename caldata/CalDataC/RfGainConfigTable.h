// RF path gain configuration: identifiers, bands, a number, a 128-bit value
// and a grid.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/GainConfigTables.h"

namespace CalDataC {

// Passed whole as the Names argument of GainConfigTablesBand; its kBand string equals the alias
// name RfGainConfigTableBand, giving this instantiation a name of its own.
struct RfGainConfigTableNames {
  static constexpr const char* kBand = "RfGainConfigTableBand";
};
using RfGainConfigTableBand = GainConfigTablesBand<RfGainConfigTableNames>;

// The table body kept in the top-level record: its fields() call lists ids, bands, value, stamp
// and grid in declaration order, and a member left out of that call is left out of what describe()
// returns.
struct RfGainConfigTableTable : Record<RfGainConfigTableTable> {
  static constexpr const char* kClassName = "RfGainConfigTableTable";

  std::vector<uint32_t> ids;
  std::vector<RfGainConfigTableBand> bands;
  double value = 0;
  uint128 stamp{};
  Grid<double> grid;

  static constexpr auto describe() noexcept {
    return fields(&RfGainConfigTableTable::ids, &RfGainConfigTableTable::bands, &RfGainConfigTableTable::value,
                  &RfGainConfigTableTable::stamp, &RfGainConfigTableTable::grid);
  }
};

// Wraps the table as its only member; kVersions comes from onlyVersion(2).
struct RfGainConfigTable : TopLevelRecord<RfGainConfigTable> {
  static constexpr const char* kClassName = "RfGainConfigTable";
  static constexpr Versions kVersions = onlyVersion(2);

  RfGainConfigTableTable table;

  static constexpr auto describe() noexcept { return fields(&RfGainConfigTable::table); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::RfGainConfigTableBand)
CALDATA_DECLARE_RECORD(CalDataC::RfGainConfigTableTable)
CALDATA_DECLARE_RECORD(CalDataC::RfGainConfigTable)
