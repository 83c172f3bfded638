/*
 * Defines the SignalPathDelay record: a delay table and its delay entries.
 */
#include "caldata/CalDataC/SignalPathDelay.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::SignalPathDelay)
