/*
 * Applies CALDATA_DEFINE_RECORD to the band alias, the table and the top-level record.
 */
#include "caldata/CalDataC/RfOutLfGainMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RfOutLfGainMeasTableBand)
CALDATA_DEFINE_RECORD(CalDataC::RfOutLfGainMeasTableTable)
CALDATA_DEFINE_RECORD(CalDataC::RfOutLfGainMeasTable)
