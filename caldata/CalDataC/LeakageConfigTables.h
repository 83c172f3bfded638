// Leakage configuration: one table of bands, each with its numbers, its
// identifier lists, its state records, a grid of pairs and a list.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/CalTableElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// Gives the class name to NumberListsRecord, which builds the states record from it.
struct LeakageConfigTablesStatesName {
  static constexpr const char* kClassName = "LeakageConfigTablesStates";
};
// f64[], f64[]
using LeakageConfigTablesStates = NumberListsRecord<LeakageConfigTablesStatesName>;

// A nested band record: start and stop, two id lists, the states, a grid of pairs and a list of
// values, stored in that order.
struct LeakageConfigTablesBand : Record<LeakageConfigTablesBand> {
  static constexpr const char* kClassName = "LeakageConfigTablesBand";

  double start = 0;
  double stop = 0;
  // Two separate id lists; firstIds is stored before secondIds.
  std::vector<uint32_t> firstIds;
  std::vector<uint32_t> secondIds;
  std::vector<LeakageConfigTablesStates> states;
  // A grid of DoublePair values; Grid and DoublePair come from the included headers.
  Grid<DoublePair> pairs;
  std::vector<double> values;

  static constexpr auto describe() noexcept {
    return fields(&LeakageConfigTablesBand::start, &LeakageConfigTablesBand::stop, &LeakageConfigTablesBand::firstIds,
                  &LeakageConfigTablesBand::secondIds, &LeakageConfigTablesBand::states,
                  &LeakageConfigTablesBand::pairs, &LeakageConfigTablesBand::values);
  }
};

// The table record: two id lists, the bands, a value and a 128-bit stamp that starts at zero.
struct LeakageConfigTablesTable : Record<LeakageConfigTablesTable> {
  static constexpr const char* kClassName = "LeakageConfigTablesTable";

  std::vector<uint32_t> firstIds;
  std::vector<uint32_t> secondIds;
  std::vector<LeakageConfigTablesBand> bands;
  double value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&LeakageConfigTablesTable::firstIds, &LeakageConfigTablesTable::secondIds,
                  &LeakageConfigTablesTable::bands, &LeakageConfigTablesTable::value, &LeakageConfigTablesTable::stamp);
  }
};

// Stored versions 2 and newer are read; version 1 is not.
struct LeakageConfigTables : TopLevelRecord<LeakageConfigTables> {
  static constexpr const char* kClassName = "LeakageConfigTables";
  static constexpr Versions kVersions = onlyVersion(2);

  // The whole top-level record is this one table.
  LeakageConfigTablesTable table;

  static constexpr auto describe() noexcept { return fields(&LeakageConfigTables::table); }
};

}  // namespace CalDataC

// Each of the four records is declared here and defined in LeakageConfigTables.cpp, nested pieces
// first.
CALDATA_DECLARE_RECORD(CalDataC::LeakageConfigTablesStates)
CALDATA_DECLARE_RECORD(CalDataC::LeakageConfigTablesBand)
CALDATA_DECLARE_RECORD(CalDataC::LeakageConfigTablesTable)
CALDATA_DECLARE_RECORD(CalDataC::LeakageConfigTables)
