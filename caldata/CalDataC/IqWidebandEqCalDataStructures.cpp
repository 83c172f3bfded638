#include "caldata/CalDataC/IqWidebandEqCalDataStructures.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::IqWidebandEqCalDataStructures)
