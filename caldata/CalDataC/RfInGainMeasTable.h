// RF input gain measurement: two lists of flagged cascades, identifiers and
// bands with their gain-state subsets and measurements.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/GainMeasTable.h"

namespace CalDataC {

// One gain-state subset: the Entry list comes first, then an index, a value list and a flag; a
// default-built subset is empty, zero and false throughout.
struct RfInGainMeasTableGainStatesSubset : Record<RfInGainMeasTableGainStatesSubset> {
  static constexpr const char* kClassName = "RfInGainMeasTableGainStatesSubset";

  // Entry has no Record base, no kClassName and no declare line of its own; it is described only
  // through the entries vector of the subset that holds it.
  struct Entry {
    std::vector<double> values;
    bool flag = false;
    std::vector<int32_t> indices;

    static constexpr auto describe() noexcept { return fields(&Entry::values, &Entry::flag, &Entry::indices); }
  };

  std::vector<Entry> entries;
  int32_t index = 0;
  std::vector<double> values;
  bool flag = false;

  static constexpr auto describe() noexcept {
    return fields(&RfInGainMeasTableGainStatesSubset::entries, &RfInGainMeasTableGainStatesSubset::index,
                  &RfInGainMeasTableGainStatesSubset::values, &RfInGainMeasTableGainStatesSubset::flag);
  }
};

// Band: three numbers, then its subsets, a value list, the measurements and a closing flag, in the
// order fields() gives them; measurements reuse the shared GainMeasTablesMeasurements type.
struct RfInGainMeasTableBand : Record<RfInGainMeasTableBand> {
  static constexpr const char* kClassName = "RfInGainMeasTableBand";

  double first = 0;
  double second = 0;
  double third = 0;
  std::vector<RfInGainMeasTableGainStatesSubset> subsets;
  std::vector<double> values;
  std::vector<GainMeasTablesMeasurements> measurements;
  bool flag = false;

  static constexpr auto describe() noexcept {
    return fields(&RfInGainMeasTableBand::first, &RfInGainMeasTableBand::second, &RfInGainMeasTableBand::third,
                  &RfInGainMeasTableBand::subsets, &RfInGainMeasTableBand::values,
                  &RfInGainMeasTableBand::measurements, &RfInGainMeasTableBand::flag);
  }
};

// Table body: two FlaggedCascade lists come before ids and bands, and value, stamp and grid close
// it, the same tail that RfGainConfigTableTable ends with.
struct RfInGainMeasTableTable : Record<RfInGainMeasTableTable> {
  static constexpr const char* kClassName = "RfInGainMeasTableTable";

  // Pairs one CascadeUids with a flag; both cascade lists of the table use it, and like Entry it
  // has no record name of its own.
  struct FlaggedCascade {
    CascadeUids cascade;
    bool flag = false;

    static constexpr auto describe() noexcept { return fields(&FlaggedCascade::cascade, &FlaggedCascade::flag); }
  };

  std::vector<FlaggedCascade> firstCascades;
  std::vector<FlaggedCascade> secondCascades;
  std::vector<uint32_t> ids;
  std::vector<RfInGainMeasTableBand> bands;
  double value = 0;
  uint128 stamp{};
  Grid<double> grid;

  static constexpr auto describe() noexcept {
    return fields(&RfInGainMeasTableTable::firstCascades, &RfInGainMeasTableTable::secondCascades,
                  &RfInGainMeasTableTable::ids, &RfInGainMeasTableTable::bands, &RfInGainMeasTableTable::value,
                  &RfInGainMeasTableTable::stamp, &RfInGainMeasTableTable::grid);
  }
};

// Wraps the table as its only member; kVersions comes from onlyVersion(3).
struct RfInGainMeasTable : TopLevelRecord<RfInGainMeasTable> {
  static constexpr const char* kClassName = "RfInGainMeasTable";
  static constexpr Versions kVersions = onlyVersion(3);

  RfInGainMeasTableTable table;

  static constexpr auto describe() noexcept { return fields(&RfInGainMeasTable::table); }
};

}  // namespace CalDataC

// Each record declared here has a matching CALDATA_DEFINE_RECORD line in RfInGainMeasTable.cpp, so
// adding a Record type means adding both lines.
CALDATA_DECLARE_RECORD(CalDataC::RfInGainMeasTableGainStatesSubset)
CALDATA_DECLARE_RECORD(CalDataC::RfInGainMeasTableBand)
CALDATA_DECLARE_RECORD(CalDataC::RfInGainMeasTableTable)
CALDATA_DECLARE_RECORD(CalDataC::RfInGainMeasTable)
