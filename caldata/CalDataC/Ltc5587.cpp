/*
 * Defines the LTC5587 record declared in Ltc5587.h.
 */
#include "caldata/CalDataC/Ltc5587.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::Ltc5587)
