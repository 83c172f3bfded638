// The IQ impedance scalar calibration data.
#pragma once
#include "caldata/CalDataC/IqScalarCalDataFamily.h"

namespace CalDataC {

struct IqImpedanceCalDataStructureNames {
  static constexpr const char* kRecord = "IqImpedanceCalDataStructure";
};

using IqImpedanceCalDataStructure = IqScalarCalData<IqImpedanceCalDataStructureNames>;

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::IqImpedanceCalDataStructure)
