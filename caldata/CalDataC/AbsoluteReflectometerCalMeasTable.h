// Absolute reflectometer calibration measurements: the reflectometer
// measurement table shape under its own class name.
#pragma once
#include "caldata/CalDataC/ReflectometerTableShapes.h"

namespace CalDataC {

struct AbsoluteReflectometerCalMeasTableName {
  static constexpr const char* kClassName = "AbsoluteReflectometerCalMeasTable";
};
using AbsoluteReflectometerCalMeasTable = ReflectometerMeasTableOf<AbsoluteReflectometerCalMeasTableName, ReflectometerMeasEntry>;

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::AbsoluteReflectometerCalMeasTable)
