// Relative reflectometer calibration measurements: the reflectometer
// measurement table shape under its own class name.
#pragma once
#include "caldata/CalDataC/ReflectometerCalMeasTableShape.h"

namespace CalDataC {

struct RelativeReflectometerCalMeasTableName {
  static constexpr const char* kClassName = "RelativeReflectometerCalMeasTable";
};
using RelativeReflectometerCalMeasTable = ReflectometerCalMeasTableOf<RelativeReflectometerCalMeasTableName>;

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::RelativeReflectometerCalMeasTable)
