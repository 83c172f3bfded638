#include "caldata/CalDataC/WidebandEqAuxSelectionData.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::WidebandEqAuxSelectionData)
