// The transmit-path wideband equalizer measurement table.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/WidebandEqMeasTables.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// {bool, {f64, f64}, CascadeUids, u16}: an entry of the transmit table; its
// u16 reads as 0 once the read has stopped before it.
struct RfOutWidebandEqMeasTableEntry {
  bool flag = false;
  DoublePair values;
  CascadeUids cascade;
  uint16_t value = 0;

  // Same four-field shape as RfOutLeakageMeasTableTable::Path, with the u16 called value here;
  // only that last field is wrapped in zeroedWhenStopped, and the entry has no Record base or
  // name.
  static constexpr auto describe() noexcept {
    return fields(&RfOutWidebandEqMeasTableEntry::flag, &RfOutWidebandEqMeasTableEntry::values,
                  &RfOutWidebandEqMeasTableEntry::cascade, zeroedWhenStopped(&RfOutWidebandEqMeasTableEntry::value));
  }
};

// Transmit band: four numbers, subsets, the shared WidebandEqMeasTablesResponse, the measurement
// parameters, the filters and two identifier lists; it has no fifth number and uses the shared
// response where the receive band uses its own.
struct RfOutWidebandEqMeasTableBand : Record<RfOutWidebandEqMeasTableBand> {
  static constexpr const char* kClassName = "RfOutWidebandEqMeasTableBand";

  double first = 0;
  double second = 0;
  double third = 0;
  double fourth = 0;
  std::vector<WidebandEqMeasTablesSettingsSubset> subsets;
  WidebandEqMeasTablesResponse response;
  WidebandEqMeasTablesMeasurementParameters measurement;
  std::vector<WidebandEqMeasTablesFilterParameters> filters;
  std::vector<uint32_t> firstIds;
  std::vector<uint32_t> secondIds;

  static constexpr auto describe() noexcept {
    using B = RfOutWidebandEqMeasTableBand;
    return fields(&B::first, &B::second, &B::third, &B::fourth, &B::subsets, &B::response, &B::measurement,
                  &B::filters, &B::firstIds, &B::secondIds);
  }
};

// Table body: two cascades, the entries, a third cascade, then bands, value and stamp; the same
// order as the output leakage table, with entries where that table has paths.
struct RfOutWidebandEqMeasTableTable : Record<RfOutWidebandEqMeasTableTable> {
  static constexpr const char* kClassName = "RfOutWidebandEqMeasTableTable";

  CascadeUids first;
  CascadeUids second;
  std::vector<RfOutWidebandEqMeasTableEntry> entries;
  CascadeUids third;
  std::vector<RfOutWidebandEqMeasTableBand> bands;
  double value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    using T = RfOutWidebandEqMeasTableTable;
    return fields(&T::first, &T::second, &T::entries, &T::third, &T::bands, &T::value, &T::stamp);
  }
};

// Wraps the table as its only member; kVersions comes from onlyVersion(5).
struct RfOutWidebandEqMeasTable : TopLevelRecord<RfOutWidebandEqMeasTable> {
  static constexpr const char* kClassName = "RfOutWidebandEqMeasTable";
  static constexpr Versions kVersions = onlyVersion(5);

  RfOutWidebandEqMeasTableTable table;

  static constexpr auto describe() noexcept { return fields(&RfOutWidebandEqMeasTable::table); }
};

}  // namespace CalDataC

// Three declare lines match the three define lines in RfOutWidebandEqMeasTable.cpp; the entry
// struct has none.
CALDATA_DECLARE_RECORD(CalDataC::RfOutWidebandEqMeasTableBand)
CALDATA_DECLARE_RECORD(CalDataC::RfOutWidebandEqMeasTableTable)
CALDATA_DECLARE_RECORD(CalDataC::RfOutWidebandEqMeasTable)
