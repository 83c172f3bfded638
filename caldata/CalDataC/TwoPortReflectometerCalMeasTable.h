// Two-port reflectometer calibration measurements: two cascades, per
// frequency two lists and the states of two receiver cascades, the table's
// settings and a 128-bit value.
#pragma once
#include <vector>

#include "caldata/CalDataC/CalTableElements.h"
#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct TwoPortReflectometerCalMeasTableReceiverCascadeStatesName {
  static constexpr const char* kClassName = "TwoPortReflectometerCalMeasTableReceiverCascadeStates";
};
// f64[], f64[]
using TwoPortReflectometerCalMeasTableReceiverCascadeStates =
    NumberListsRecord<TwoPortReflectometerCalMeasTableReceiverCascadeStatesName>;

struct TwoPortReflectometerCalMeasTable : TopLevelRecord<TwoPortReflectometerCalMeasTable> {
  static constexpr const char* kClassName = "TwoPortReflectometerCalMeasTable";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Entry {
    double frequency = 0;
    std::vector<double> first;
    std::vector<double> second;
    TwoPortReflectometerCalMeasTableReceiverCascadeStates firstReceiver;
    TwoPortReflectometerCalMeasTableReceiverCascadeStates secondReceiver;

    static constexpr auto describe() noexcept {
      return fields(&Entry::frequency, &Entry::first, &Entry::second, &Entry::firstReceiver, &Entry::secondReceiver);
    }
  };

  CascadeUids firstCascade;
  CascadeUids secondCascade;
  std::vector<Entry> entries;
  MeasTableSettings settings;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&TwoPortReflectometerCalMeasTable::firstCascade, &TwoPortReflectometerCalMeasTable::secondCascade,
                  &TwoPortReflectometerCalMeasTable::entries, &TwoPortReflectometerCalMeasTable::settings,
                  &TwoPortReflectometerCalMeasTable::stamp);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::TwoPortReflectometerCalMeasTableReceiverCascadeStates)
CALDATA_DECLARE_RECORD(CalDataC::TwoPortReflectometerCalMeasTable)
