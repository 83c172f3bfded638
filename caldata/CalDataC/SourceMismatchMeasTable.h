// Source mismatch measurements: two cascades, per frequency a list and its
// measured states (three lists each), then the table's settings. No
// 128-bit value.
#pragma once
#include <vector>

#include "caldata/CalDataC/CalTableElements.h"
#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct SourceMismatchMeasTable : TopLevelRecord<SourceMismatchMeasTable> {
  static constexpr const char* kClassName = "SourceMismatchMeasTable";
  static constexpr Versions kVersions = onlyVersion(1);

  // {f64[], f64[], f64[]}
  struct State {
    std::vector<double> v0;
    std::vector<double> v1;
    std::vector<double> v2;

    static constexpr auto describe() noexcept { return fields(&State::v0, &State::v1, &State::v2); }
  };

  // {f64, f64[], State[]}
  using Entry = FrequencyEntry<State>;

  CascadeUids firstCascade;
  CascadeUids secondCascade;
  std::vector<Entry> entries;
  MeasTableSettings settings;

  static constexpr auto describe() noexcept {
    return fields(&SourceMismatchMeasTable::firstCascade, &SourceMismatchMeasTable::secondCascade,
                  &SourceMismatchMeasTable::entries, &SourceMismatchMeasTable::settings);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::SourceMismatchMeasTable)
