// Absolute reflectometer calibration measurements: the reflectometer
// measurement table shape under its own class name.
#pragma once
#include "caldata/CalDataC/ReflectometerCalMeasTableShape.h"

namespace CalDataC {

struct AbsoluteReflectometerCalMeasTableName {
  static constexpr const char* kClassName = "AbsoluteReflectometerCalMeasTable";
};
using AbsoluteReflectometerCalMeasTable = ReflectometerCalMeasTableOf<AbsoluteReflectometerCalMeasTableName>;

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::AbsoluteReflectometerCalMeasTable)
