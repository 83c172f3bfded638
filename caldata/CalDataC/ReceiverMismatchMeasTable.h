// Receiver mismatch measurements: three cascades, per frequency a list and
// its measured states (four lists each), then the table's settings. No
// 128-bit value.
#pragma once
#include <vector>

#include "caldata/CalDataC/CalTableElements.h"
#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct ReceiverMismatchMeasTable : TopLevelRecord<ReceiverMismatchMeasTable> {
  static constexpr const char* kClassName = "ReceiverMismatchMeasTable";
  static constexpr Versions kVersions = onlyVersion(1);

  // {f64[], f64[], f64[], f64[]}
  struct State {
    std::vector<double> v0;
    std::vector<double> v1;
    std::vector<double> v2;
    std::vector<double> v3;

    static constexpr auto describe() noexcept { return fields(&State::v0, &State::v1, &State::v2, &State::v3); }
  };

  // {f64, f64[], State[]}
  using Entry = FrequencyEntry<State>;

  CascadeUids firstCascade;
  CascadeUids secondCascade;
  CascadeUids thirdCascade;
  std::vector<Entry> entries;
  MeasTableSettings settings;

  static constexpr auto describe() noexcept {
    return fields(&ReceiverMismatchMeasTable::firstCascade, &ReceiverMismatchMeasTable::secondCascade,
                  &ReceiverMismatchMeasTable::thirdCascade, &ReceiverMismatchMeasTable::entries,
                  &ReceiverMismatchMeasTable::settings);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::ReceiverMismatchMeasTable)
