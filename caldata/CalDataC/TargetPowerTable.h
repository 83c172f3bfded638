// Power targets: the power table shape under its own class names. Also
// built and read by name by the LO input power device data functions.
#pragma once
#include "caldata/CalDataC/PowerTableFamily.h"

namespace CalDataC {

struct TargetPowerNames {
  static constexpr const char* kRecord = "TargetPowerTable";
  static constexpr const char* kTable = "TargetPowerTableTable";
  static constexpr const char* kPair = "TargetPowerTableData";
  static constexpr const char* kTriple = "TargetPowerTableTargets";
};

using TargetPowerTable = PowerTableRecord<TargetPowerNames>;
using TargetPowerTableTable = PowerTableBody<TargetPowerNames>;
using TargetPowerTableData = PowerListPair<TargetPowerNames>;
using TargetPowerTableTargets = PowerListTriple<TargetPowerNames>;

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::TargetPowerTableTargets)
CALDATA_DECLARE_RECORD(CalDataC::TargetPowerTableData)
CALDATA_DECLARE_RECORD(CalDataC::TargetPowerTableTable)
CALDATA_DECLARE_RECORD(CalDataC::TargetPowerTable)
