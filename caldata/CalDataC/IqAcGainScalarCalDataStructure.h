// The IQ AC gain scalar calibration data.
#pragma once
#include "caldata/CalDataC/IqScalarCalDataFamily.h"

namespace CalDataC {

struct IqAcGainScalarCalDataStructureNames {
  static constexpr const char* kRecord = "IqAcGainScalarCalDataStructure";
};

using IqAcGainScalarCalDataStructure = IqScalarCalData<IqAcGainScalarCalDataStructureNames>;

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::IqAcGainScalarCalDataStructure)
