#include "caldata/CalDataC/Uid.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::Uid)
