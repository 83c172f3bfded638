#include "caldata/CalDataC/WidebandEqConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::WidebandEqConfigTableFilter)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqConfigTableStates)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqConfigTableBand)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqConfigTableTable)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqConfigTable)
