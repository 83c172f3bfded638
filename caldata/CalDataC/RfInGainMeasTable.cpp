/*
 * Applies CALDATA_DEFINE_RECORD to the subset, band, table and top-level records, in the header's
 * declaration order.
 */
#include "caldata/CalDataC/RfInGainMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RfInGainMeasTableGainStatesSubset)
CALDATA_DEFINE_RECORD(CalDataC::RfInGainMeasTableBand)
CALDATA_DEFINE_RECORD(CalDataC::RfInGainMeasTableTable)
CALDATA_DEFINE_RECORD(CalDataC::RfInGainMeasTable)
