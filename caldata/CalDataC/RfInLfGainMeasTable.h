// Low-frequency RF input gain measurement: three cascades and bands of two
// numbers, gain-state subsets, values and measurements.
#pragma once
#include <vector>

#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/GainStatesSubsets.h"

namespace CalDataC {

// One struct serves both templates: kSubset matches the subset alias and kBand the band alias, and
// both aliases take the whole struct as their Names argument.
struct RfInLfGainMeasTableNames {
  static constexpr const char* kSubset = "RfInLfGainMeasTableGainStatesSubset";
  static constexpr const char* kBand = "RfInLfGainMeasTableBand";
};
using RfInLfGainMeasTableGainStatesSubset = GainStatesSubset<RfInLfGainMeasTableNames>;
using RfInLfGainMeasTableBand = LfGainMeasTableBand<RfInLfGainMeasTableNames, RfInLfGainMeasTableGainStatesSubset>;

// Table body: three cascades, the bands built from LfGainMeasTableBand with this file's subset
// type, then value, stamp and grid.
struct RfInLfGainMeasTableTable : Record<RfInLfGainMeasTableTable> {
  static constexpr const char* kClassName = "RfInLfGainMeasTableTable";

  CascadeUids first;
  CascadeUids second;
  CascadeUids third;
  std::vector<RfInLfGainMeasTableBand> bands;
  double value = 0;
  uint128 stamp{};
  Grid<double> grid;

  static constexpr auto describe() noexcept {
    return fields(&RfInLfGainMeasTableTable::first, &RfInLfGainMeasTableTable::second,
                  &RfInLfGainMeasTableTable::third, &RfInLfGainMeasTableTable::bands,
                  &RfInLfGainMeasTableTable::value, &RfInLfGainMeasTableTable::stamp,
                  &RfInLfGainMeasTableTable::grid);
  }
};

// Wraps the table as its only member; kVersions comes from onlyVersion(2).
struct RfInLfGainMeasTable : TopLevelRecord<RfInLfGainMeasTable> {
  static constexpr const char* kClassName = "RfInLfGainMeasTable";
  static constexpr Versions kVersions = onlyVersion(2);

  RfInLfGainMeasTableTable table;

  static constexpr auto describe() noexcept { return fields(&RfInLfGainMeasTable::table); }
};

}  // namespace CalDataC

// The two aliases get declare lines like the hand-written records, matched by define lines in
// RfInLfGainMeasTable.cpp.
CALDATA_DECLARE_RECORD(CalDataC::RfInLfGainMeasTableGainStatesSubset)
CALDATA_DECLARE_RECORD(CalDataC::RfInLfGainMeasTableBand)
CALDATA_DECLARE_RECORD(CalDataC::RfInLfGainMeasTableTable)
CALDATA_DECLARE_RECORD(CalDataC::RfInLfGainMeasTable)
