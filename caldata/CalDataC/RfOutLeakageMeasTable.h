// RF output leakage measurements: two cascades, the paths (a flag, a pair,
// a cascade and a word each), a third cascade and the bands, each with its
// numbers, gain states, measurement parameters, response and two
// identifier lists; a number and a 128-bit value close the table.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/LeakageMeasTable.h"
#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// Output gain states: four number lists and an enabled flag, where the input-side gain states hold
// two lists.
struct RfOutLeakageMeasTableGainStates : Record<RfOutLeakageMeasTableGainStates> {
  static constexpr const char* kClassName = "RfOutLeakageMeasTableGainStates";

  std::vector<double> v0;
  std::vector<double> v1;
  std::vector<double> v2;
  std::vector<double> v3;
  bool enabled = false;

  static constexpr auto describe() noexcept {
    return fields(&RfOutLeakageMeasTableGainStates::v0, &RfOutLeakageMeasTableGainStates::v1,
                  &RfOutLeakageMeasTableGainStates::v2, &RfOutLeakageMeasTableGainStates::v3,
                  &RfOutLeakageMeasTableGainStates::enabled);
  }
};

// Measurement parameters: a signed offset comes first, ahead of the count and value list that the
// input-side parameters also hold; count is its own field, not values.size().
struct RfOutLeakageMeasTableMeasurementParameters : Record<RfOutLeakageMeasTableMeasurementParameters> {
  static constexpr const char* kClassName = "RfOutLeakageMeasTableMeasurementParameters";

  int32_t offset = 0;
  uint32_t count = 0;
  std::vector<double> values;

  static constexpr auto describe() noexcept {
    return fields(&RfOutLeakageMeasTableMeasurementParameters::offset,
                  &RfOutLeakageMeasTableMeasurementParameters::count,
                  &RfOutLeakageMeasTableMeasurementParameters::values);
  }
};

// Output band: five numbers, where the input band has three, then the gain-state list, one
// parameters record, the LeakageMeasTableResponse also used on the input side, and two identifier
// lists.
struct RfOutLeakageMeasTableBand : Record<RfOutLeakageMeasTableBand> {
  static constexpr const char* kClassName = "RfOutLeakageMeasTableBand";

  double v0 = 0;
  double v1 = 0;
  double v2 = 0;
  double v3 = 0;
  double v4 = 0;
  std::vector<RfOutLeakageMeasTableGainStates> gainStates;
  // parameters and response are single records held by value, while gainStates is a list, so a
  // band can carry several gain-state sets.
  RfOutLeakageMeasTableMeasurementParameters parameters;
  LeakageMeasTableResponse response;
  std::vector<uint32_t> firstIds;
  std::vector<uint32_t> secondIds;

  static constexpr auto describe() noexcept {
    return fields(&RfOutLeakageMeasTableBand::v0, &RfOutLeakageMeasTableBand::v1, &RfOutLeakageMeasTableBand::v2,
                  &RfOutLeakageMeasTableBand::v3, &RfOutLeakageMeasTableBand::v4,
                  &RfOutLeakageMeasTableBand::gainStates, &RfOutLeakageMeasTableBand::parameters,
                  &RfOutLeakageMeasTableBand::response, &RfOutLeakageMeasTableBand::firstIds,
                  &RfOutLeakageMeasTableBand::secondIds);
  }
};

struct RfOutLeakageMeasTableTable : Record<RfOutLeakageMeasTableTable> {
  static constexpr const char* kClassName = "RfOutLeakageMeasTableTable";

  // {bool, {f64, f64}, CascadeUids, u16}; the u16 reads as 0 once the read
  // has stopped before it.
  struct Path {
    bool enabled = false;
    DoublePair range;
    CascadeUids cascade;
    uint16_t port = 0;

    static constexpr auto describe() noexcept {
      // Only port, the last of the four fields, is wrapped in zeroedWhenStopped; enabled, range
      // and cascade are listed without it.
      return fields(&Path::enabled, &Path::range, &Path::cascade, zeroedWhenStopped(&Path::port));
    }
  };

  // Table body: two cascades, the paths, a third cascade and then the bands; the third cascade
  // sits between paths and bands in fields(), not next to the first two.
  CascadeUids firstCascade;
  CascadeUids secondCascade;
  std::vector<Path> paths;
  CascadeUids thirdCascade;
  std::vector<RfOutLeakageMeasTableBand> bands;
  // value and stamp close the table; unlike the gain measurement tables no grid follows them.
  double value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&RfOutLeakageMeasTableTable::firstCascade, &RfOutLeakageMeasTableTable::secondCascade,
                  &RfOutLeakageMeasTableTable::paths, &RfOutLeakageMeasTableTable::thirdCascade,
                  &RfOutLeakageMeasTableTable::bands, &RfOutLeakageMeasTableTable::value,
                  &RfOutLeakageMeasTableTable::stamp);
  }
};

// Stored versions 3 and newer are read.
struct RfOutLeakageMeasTable : TopLevelRecord<RfOutLeakageMeasTable> {
  static constexpr const char* kClassName = "RfOutLeakageMeasTable";
  // kVersions is built by onlyVersion(3), and the table is the top-level record's only member.
  static constexpr Versions kVersions = onlyVersion(3);

  RfOutLeakageMeasTableTable table;

  static constexpr auto describe() noexcept { return fields(&RfOutLeakageMeasTable::table); }
};

}  // namespace CalDataC

// Each record type here has a matching define line in RfOutLeakageMeasTable.cpp; Path has neither,
// as it is reached only through the paths vector.
CALDATA_DECLARE_RECORD(CalDataC::RfOutLeakageMeasTableGainStates)
CALDATA_DECLARE_RECORD(CalDataC::RfOutLeakageMeasTableMeasurementParameters)
CALDATA_DECLARE_RECORD(CalDataC::RfOutLeakageMeasTableBand)
CALDATA_DECLARE_RECORD(CalDataC::RfOutLeakageMeasTableTable)
CALDATA_DECLARE_RECORD(CalDataC::RfOutLeakageMeasTable)
