/*
 * Expands record definitions for the nested table and its top-level record.
 */
#include "caldata/CalDataC/RefClockMeas.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RefClockMeasTable)
CALDATA_DEFINE_RECORD(CalDataC::RefClockMeas)
