// Low-frequency RF output gain measurement: two cascades, flagged entries of
// a pair of numbers with their cascade, and bands that hold the RF output
// gain-state subsets.
#pragma once
#include <vector>

#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/RfOutGainMeasTable.h"

namespace CalDataC {

// Carries only kBand: the band takes RfOutGainMeasTableGainStatesSubset ready-made, and that
// subset's name comes from RfOutGainMeasTableNames.
struct RfOutLfGainMeasTableNames {
  static constexpr const char* kBand = "RfOutLfGainMeasTableBand";
};
using RfOutLfGainMeasTableBand = LfGainMeasTableBand<RfOutLfGainMeasTableNames, RfOutGainMeasTableGainStatesSubset>;

struct RfOutLfGainMeasTableTable : Record<RfOutLfGainMeasTableTable> {
  static constexpr const char* kClassName = "RfOutLfGainMeasTableTable";

  // A flag, two numbers and one cascade; next to RfOutGainMeasTableTable::Entry it holds a single
  // pair of numbers in place of a list of triples.
  struct Entry {
    bool flag = false;
    double first = 0;
    double second = 0;
    CascadeUids cascade;

    static constexpr auto describe() noexcept {
      return fields(&Entry::flag, &Entry::first, &Entry::second, &Entry::cascade);
    }
  };

  // Table body: two cascades, entries and bands, then value, stamp and grid; unlike
  // RfOutGainMeasTableTable there is no ids list between entries and bands.
  CascadeUids firstCascade;
  CascadeUids secondCascade;
  std::vector<Entry> entries;
  std::vector<RfOutLfGainMeasTableBand> bands;
  double value = 0;
  uint128 stamp{};
  Grid<double> grid;

  static constexpr auto describe() noexcept {
    return fields(&RfOutLfGainMeasTableTable::firstCascade, &RfOutLfGainMeasTableTable::secondCascade,
                  &RfOutLfGainMeasTableTable::entries, &RfOutLfGainMeasTableTable::bands,
                  &RfOutLfGainMeasTableTable::value, &RfOutLfGainMeasTableTable::stamp,
                  &RfOutLfGainMeasTableTable::grid);
  }
};

// Wraps the table as its only member; kVersions comes from onlyVersion(1).
struct RfOutLfGainMeasTable : TopLevelRecord<RfOutLfGainMeasTable> {
  static constexpr const char* kClassName = "RfOutLfGainMeasTable";
  static constexpr Versions kVersions = onlyVersion(1);

  RfOutLfGainMeasTableTable table;

  static constexpr auto describe() noexcept { return fields(&RfOutLfGainMeasTable::table); }
};

}  // namespace CalDataC

// No subset line appears here, since the subset type is declared in RfOutGainMeasTable.h.
CALDATA_DECLARE_RECORD(CalDataC::RfOutLfGainMeasTableBand)
CALDATA_DECLARE_RECORD(CalDataC::RfOutLfGainMeasTableTable)
CALDATA_DECLARE_RECORD(CalDataC::RfOutLfGainMeasTable)
