/*
 * Pairs the header's CALDATA_DECLARE_RECORD with its definition from RecordCodec.h.
 */
#include "caldata/CalDataC/CalibrationInfo.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::CalibrationInfo)
