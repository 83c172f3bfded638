// RF output gain measurement: two cascades, flagged entries of triples with
// their cascade, identifiers and bands with their gain-state subsets and
// measurements. Its subset class is also held by the low-frequency output
// bands.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/GainStatesSubsets.h"

namespace CalDataC {

// Names for GainStatesSubset only; the band here is written out by hand and so needs no kBand
// string.
struct RfOutGainMeasTableNames {
  static constexpr const char* kSubset = "RfOutGainMeasTableGainStatesSubset";
};
using RfOutGainMeasTableGainStatesSubset = GainStatesSubset<RfOutGainMeasTableNames>;

// Output band: five numbers, declared on one line but listed one by one in fields(), then subsets,
// values and measurements; unlike the input band it has no closing flag.
struct RfOutGainMeasTableBand : Record<RfOutGainMeasTableBand> {
  static constexpr const char* kClassName = "RfOutGainMeasTableBand";

  double v0 = 0, v1 = 0, v2 = 0, v3 = 0, v4 = 0;
  std::vector<RfOutGainMeasTableGainStatesSubset> subsets;
  std::vector<double> values;
  std::vector<GainMeasTablesMeasurements> measurements;

  static constexpr auto describe() noexcept {
    return fields(&RfOutGainMeasTableBand::v0, &RfOutGainMeasTableBand::v1, &RfOutGainMeasTableBand::v2,
                  &RfOutGainMeasTableBand::v3, &RfOutGainMeasTableBand::v4, &RfOutGainMeasTableBand::subsets,
                  &RfOutGainMeasTableBand::values, &RfOutGainMeasTableBand::measurements);
  }
};

struct RfOutGainMeasTableTable : Record<RfOutGainMeasTableTable> {
  static constexpr const char* kClassName = "RfOutGainMeasTableTable";

  // Three numbers stored in declaration order; used only inside Entry.
  struct Triple {
    double first = 0;
    double second = 0;
    double third = 0;

    static constexpr auto describe() noexcept { return fields(&Triple::first, &Triple::second, &Triple::third); }
  };

  // A flag, a list of triples and one cascade, in that stored order; Entry and Triple carry no
  // record names of their own.
  struct Entry {
    bool flag = false;
    std::vector<Triple> triples;
    CascadeUids cascade;

    static constexpr auto describe() noexcept { return fields(&Entry::flag, &Entry::triples, &Entry::cascade); }
  };

  // Table body: two cascades, entries, ids and bands, then value, stamp and grid; the ids list
  // sits between entries and bands, a slot the low-frequency output table does not have.
  CascadeUids firstCascade;
  CascadeUids secondCascade;
  std::vector<Entry> entries;
  std::vector<uint32_t> ids;
  std::vector<RfOutGainMeasTableBand> bands;
  double value = 0;
  uint128 stamp{};
  Grid<double> grid;

  static constexpr auto describe() noexcept {
    return fields(&RfOutGainMeasTableTable::firstCascade, &RfOutGainMeasTableTable::secondCascade,
                  &RfOutGainMeasTableTable::entries, &RfOutGainMeasTableTable::ids, &RfOutGainMeasTableTable::bands,
                  &RfOutGainMeasTableTable::value, &RfOutGainMeasTableTable::stamp, &RfOutGainMeasTableTable::grid);
  }
};

// Wraps the table as its only member; kVersions comes from onlyVersion(4).
struct RfOutGainMeasTable : TopLevelRecord<RfOutGainMeasTable> {
  static constexpr const char* kClassName = "RfOutGainMeasTable";
  static constexpr Versions kVersions = onlyVersion(4);

  RfOutGainMeasTableTable table;

  static constexpr auto describe() noexcept { return fields(&RfOutGainMeasTable::table); }
};

}  // namespace CalDataC

// The subset alias is declared here; RfOutLfGainMeasTable.h includes this header and reuses it
// without a declare line of its own.
CALDATA_DECLARE_RECORD(CalDataC::RfOutGainMeasTableGainStatesSubset)
CALDATA_DECLARE_RECORD(CalDataC::RfOutGainMeasTableBand)
CALDATA_DECLARE_RECORD(CalDataC::RfOutGainMeasTableTable)
CALDATA_DECLARE_RECORD(CalDataC::RfOutGainMeasTable)
