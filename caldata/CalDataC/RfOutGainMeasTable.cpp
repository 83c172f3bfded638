/*
 * Applies CALDATA_DEFINE_RECORD to the subset alias and the band, table and top-level records its
 * header declares.
 */
#include "caldata/CalDataC/RfOutGainMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RfOutGainMeasTableGainStatesSubset)
CALDATA_DEFINE_RECORD(CalDataC::RfOutGainMeasTableBand)
CALDATA_DEFINE_RECORD(CalDataC::RfOutGainMeasTableTable)
CALDATA_DEFINE_RECORD(CalDataC::RfOutGainMeasTable)
