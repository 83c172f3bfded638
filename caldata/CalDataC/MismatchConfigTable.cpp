#include "caldata/CalDataC/MismatchConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::MismatchConfigTable)
