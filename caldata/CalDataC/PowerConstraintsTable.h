// Power limits: the power table shape under its own class names.
#pragma once
#include "caldata/CalDataC/PowerTableFamily.h"

namespace CalDataC {

// Supplies the four class-name texts that the PowerTableFamily templates take; the same templates
// with other texts give other power tables.
struct PowerConstraintsNames {
  static constexpr const char* kRecord = "PowerConstraintsTable";
  static constexpr const char* kTable = "PowerConstraintsTableTable";
  static constexpr const char* kPair = "PowerConstraintsTableData";
  static constexpr const char* kTriple = "PowerConstraintsTableConstraints";
};

using PowerConstraintsTable = PowerTableRecord<PowerConstraintsNames>;
using PowerConstraintsTableTable = PowerTableBody<PowerConstraintsNames>;
using PowerConstraintsTableData = PowerListPair<PowerConstraintsNames>;
using PowerConstraintsTableConstraints = PowerListTriple<PowerConstraintsNames>;

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::PowerConstraintsTableConstraints)
CALDATA_DECLARE_RECORD(CalDataC::PowerConstraintsTableData)
CALDATA_DECLARE_RECORD(CalDataC::PowerConstraintsTableTable)
CALDATA_DECLARE_RECORD(CalDataC::PowerConstraintsTable)
