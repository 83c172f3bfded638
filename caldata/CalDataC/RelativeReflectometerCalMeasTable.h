// Relative reflectometer calibration measurements: the reflectometer
// measurement table shape under its own class name.
#pragma once
#include "caldata/CalDataC/ReflectometerTableShapes.h"

namespace CalDataC {

struct RelativeReflectometerCalMeasTableName {
  static constexpr const char* kClassName = "RelativeReflectometerCalMeasTable";
};
using RelativeReflectometerCalMeasTable = ReflectometerMeasTableOf<RelativeReflectometerCalMeasTableName, ReflectometerMeasEntry>;

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::RelativeReflectometerCalMeasTable)
