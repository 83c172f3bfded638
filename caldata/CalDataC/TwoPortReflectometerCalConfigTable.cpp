#include "caldata/CalDataC/TwoPortReflectometerCalConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::TwoPortReflectometerCalConfigTable)
