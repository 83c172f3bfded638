/*
 * Applies CALDATA_DEFINE_RECORD to the subset and band aliases as well as the table and top-level
 * records.
 */
#include "caldata/CalDataC/RfInLfGainMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RfInLfGainMeasTableGainStatesSubset)
CALDATA_DEFINE_RECORD(CalDataC::RfInLfGainMeasTableBand)
CALDATA_DEFINE_RECORD(CalDataC::RfInLfGainMeasTableTable)
CALDATA_DEFINE_RECORD(CalDataC::RfInLfGainMeasTable)
