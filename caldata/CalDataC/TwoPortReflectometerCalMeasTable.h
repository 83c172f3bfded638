// Two-port reflectometer calibration measurements: two cascades, per
// frequency two lists and the states of two receiver cascades, the table's
// settings and a 128-bit value.
#pragma once
#include <vector>

#include "caldata/CalDataC/CalTableElements.h"
#include "caldata/CalDataC/ReflectometerTableShapes.h"

namespace CalDataC {

struct TwoPortReflectometerCalMeasTableReceiverCascadeStatesName {
  static constexpr const char* kClassName = "TwoPortReflectometerCalMeasTableReceiverCascadeStates";
};
// f64[], f64[]
using TwoPortReflectometerCalMeasTableReceiverCascadeStates =
    NumberListsRecord<TwoPortReflectometerCalMeasTableReceiverCascadeStatesName>;

// {f64, f64[], f64[], ReceiverCascadeStates, ReceiverCascadeStates}
struct TwoPortReflectometerCalMeasEntry {
  double frequency = 0;
  std::vector<double> first;
  std::vector<double> second;
  TwoPortReflectometerCalMeasTableReceiverCascadeStates firstReceiver;
  TwoPortReflectometerCalMeasTableReceiverCascadeStates secondReceiver;

  static constexpr auto describe() noexcept {
    return fields(&TwoPortReflectometerCalMeasEntry::frequency, &TwoPortReflectometerCalMeasEntry::first,
                  &TwoPortReflectometerCalMeasEntry::second, &TwoPortReflectometerCalMeasEntry::firstReceiver,
                  &TwoPortReflectometerCalMeasEntry::secondReceiver);
  }
};

struct TwoPortReflectometerCalMeasTableName {
  static constexpr const char* kClassName = "TwoPortReflectometerCalMeasTable";
};
// The reflectometer measurement table shape with the two-port entries.
using TwoPortReflectometerCalMeasTable =
    ReflectometerMeasTableOf<TwoPortReflectometerCalMeasTableName, TwoPortReflectometerCalMeasEntry>;

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::TwoPortReflectometerCalMeasTableReceiverCascadeStates)
CALDATA_DECLARE_RECORD(CalDataC::TwoPortReflectometerCalMeasTable)
