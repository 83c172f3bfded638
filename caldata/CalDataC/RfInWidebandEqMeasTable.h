// The receive-path wideband equalizer measurement table.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/NamedRecords.h"
#include "caldata/CalDataC/WidebandEqMeasTables.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// One entry of the receive response: a list of offsets arrays, then a 2-D
// array of them.
struct RfInWidebandEqMeasTableResponseEntry {
  // Both members hold WidebandEqMeasTablesFrequencyOffsetsArray items, first as a flat list and
  // then as a 2-D Grid, in that fields() order.
  std::vector<WidebandEqMeasTablesFrequencyOffsetsArray> offsets;
  Grid<WidebandEqMeasTablesFrequencyOffsetsArray> offsetGrid;

  // The entry has no Record base or kClassName; the record name comes from the string passed to
  // TwoListsAnd below, which wraps this struct.
  static constexpr auto describe() noexcept {
    return fields(&RfInWidebandEqMeasTableResponseEntry::offsets, &RfInWidebandEqMeasTableResponseEntry::offsetGrid);
  }
};

using RfInWidebandEqMeasTableResponse =
    TwoListsAnd<"RfInWidebandEqMeasTableResponse", RfInWidebandEqMeasTableResponseEntry>;

// Receive band: four numbers, the subsets, this file's response, the measurement parameters, the
// filters, a fifth number and two identifier lists; the fifth number and the response type are
// what set it apart from the transmit band.
struct RfInWidebandEqMeasTableBand : Record<RfInWidebandEqMeasTableBand> {
  static constexpr const char* kClassName = "RfInWidebandEqMeasTableBand";

  double first = 0;
  double second = 0;
  double third = 0;
  double fourth = 0;
  std::vector<WidebandEqMeasTablesSettingsSubset> subsets;
  RfInWidebandEqMeasTableResponse response;
  WidebandEqMeasTablesMeasurementParameters measurement;
  std::vector<WidebandEqMeasTablesFilterParameters> filters;
  double fifth = 0;
  std::vector<uint32_t> firstIds;
  std::vector<uint32_t> secondIds;

  static constexpr auto describe() noexcept {
    using B = RfInWidebandEqMeasTableBand;
    return fields(&B::first, &B::second, &B::third, &B::fourth, &B::subsets, &B::response, &B::measurement,
                  &B::filters, &B::fifth, &B::firstIds, &B::secondIds);
  }
};

// Table body: four cascades, then the bands, value and stamp, with no grid at the end.
struct RfInWidebandEqMeasTableTable : Record<RfInWidebandEqMeasTableTable> {
  static constexpr const char* kClassName = "RfInWidebandEqMeasTableTable";

  CascadeUids first;
  CascadeUids second;
  CascadeUids third;
  CascadeUids fourth;
  std::vector<RfInWidebandEqMeasTableBand> bands;
  double value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    using T = RfInWidebandEqMeasTableTable;
    return fields(&T::first, &T::second, &T::third, &T::fourth, &T::bands, &T::value, &T::stamp);
  }
};

// Wraps the table as its only member; kVersions comes from onlyVersion(5), as for the transmit
// table.
struct RfInWidebandEqMeasTable : TopLevelRecord<RfInWidebandEqMeasTable> {
  static constexpr const char* kClassName = "RfInWidebandEqMeasTable";
  static constexpr Versions kVersions = onlyVersion(5);

  RfInWidebandEqMeasTableTable table;

  static constexpr auto describe() noexcept { return fields(&RfInWidebandEqMeasTable::table); }
};

}  // namespace CalDataC

// The response alias is declared and defined as a record although its entry struct is not; the
// band, table and top level follow it.
CALDATA_DECLARE_RECORD(CalDataC::RfInWidebandEqMeasTableResponse)
CALDATA_DECLARE_RECORD(CalDataC::RfInWidebandEqMeasTableBand)
CALDATA_DECLARE_RECORD(CalDataC::RfInWidebandEqMeasTableTable)
CALDATA_DECLARE_RECORD(CalDataC::RfInWidebandEqMeasTable)
