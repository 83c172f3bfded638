// RF input leakage measurements: two cascades and the bands, each with its
// numbers, gain states, measurement parameters, response and two
// identifier lists; a number and a 128-bit value close the table.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/LeakageMeasTable.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// Gain states: two number lists and an enabled flag; a band keeps a list of these, so one band can
// carry several sets.
struct RfInLeakageMeasTableGainStates : Record<RfInLeakageMeasTableGainStates> {
  static constexpr const char* kClassName = "RfInLeakageMeasTableGainStates";

  std::vector<double> first;
  std::vector<double> second;
  bool enabled = false;

  static constexpr auto describe() noexcept {
    return fields(&RfInLeakageMeasTableGainStates::first, &RfInLeakageMeasTableGainStates::second,
                  &RfInLeakageMeasTableGainStates::enabled);
  }
};

// Measurement parameters: an unsigned count stored as its own field ahead of the value list; no
// code here ties count to values.size().
struct RfInLeakageMeasTableMeasurementParameters : Record<RfInLeakageMeasTableMeasurementParameters> {
  static constexpr const char* kClassName = "RfInLeakageMeasTableMeasurementParameters";

  uint32_t count = 0;
  std::vector<double> values;

  static constexpr auto describe() noexcept {
    return fields(&RfInLeakageMeasTableMeasurementParameters::count, &RfInLeakageMeasTableMeasurementParameters::values);
  }
};

// Band: three numbers, the gain-state list, one parameters record, the LeakageMeasTableResponse
// type both leakage bands use, then two identifier lists, in the order fields() gives them.
struct RfInLeakageMeasTableBand : Record<RfInLeakageMeasTableBand> {
  static constexpr const char* kClassName = "RfInLeakageMeasTableBand";

  double v0 = 0;
  double v1 = 0;
  double v2 = 0;
  // gainStates is a vector of records, while parameters and response are single records held by
  // value.
  std::vector<RfInLeakageMeasTableGainStates> gainStates;
  RfInLeakageMeasTableMeasurementParameters parameters;
  LeakageMeasTableResponse response;
  std::vector<uint32_t> firstIds;
  std::vector<uint32_t> secondIds;

  static constexpr auto describe() noexcept {
    return fields(&RfInLeakageMeasTableBand::v0, &RfInLeakageMeasTableBand::v1, &RfInLeakageMeasTableBand::v2,
                  &RfInLeakageMeasTableBand::gainStates, &RfInLeakageMeasTableBand::parameters,
                  &RfInLeakageMeasTableBand::response, &RfInLeakageMeasTableBand::firstIds,
                  &RfInLeakageMeasTableBand::secondIds);
  }
};

// Table body: two single cascades ahead of the band list, then value and stamp; unlike the gain
// measurement tables it ends without a grid.
struct RfInLeakageMeasTableTable : Record<RfInLeakageMeasTableTable> {
  static constexpr const char* kClassName = "RfInLeakageMeasTableTable";

  CascadeUids firstCascade;
  CascadeUids secondCascade;
  std::vector<RfInLeakageMeasTableBand> bands;
  double value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&RfInLeakageMeasTableTable::firstCascade, &RfInLeakageMeasTableTable::secondCascade,
                  &RfInLeakageMeasTableTable::bands, &RfInLeakageMeasTableTable::value,
                  &RfInLeakageMeasTableTable::stamp);
  }
};

// Stored versions 2 and newer are read.
struct RfInLeakageMeasTable : TopLevelRecord<RfInLeakageMeasTable> {
  static constexpr const char* kClassName = "RfInLeakageMeasTable";
  // kVersions is built by onlyVersion(2), and the top-level record holds nothing besides the
  // table.
  static constexpr Versions kVersions = onlyVersion(2);

  RfInLeakageMeasTableTable table;

  static constexpr auto describe() noexcept { return fields(&RfInLeakageMeasTable::table); }
};

}  // namespace CalDataC

// Each record type here has a matching CALDATA_DEFINE_RECORD line in RfInLeakageMeasTable.cpp,
// from the gain states to the top level, so the two lists change together.
CALDATA_DECLARE_RECORD(CalDataC::RfInLeakageMeasTableGainStates)
CALDATA_DECLARE_RECORD(CalDataC::RfInLeakageMeasTableMeasurementParameters)
CALDATA_DECLARE_RECORD(CalDataC::RfInLeakageMeasTableBand)
CALDATA_DECLARE_RECORD(CalDataC::RfInLeakageMeasTableTable)
CALDATA_DECLARE_RECORD(CalDataC::RfInLeakageMeasTable)
