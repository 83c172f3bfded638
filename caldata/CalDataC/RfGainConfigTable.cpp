/*
 * Applies CALDATA_DEFINE_RECORD to the band, table and top-level records its header declares.
 */
#include "caldata/CalDataC/RfGainConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RfGainConfigTableBand)
CALDATA_DEFINE_RECORD(CalDataC::RfGainConfigTableTable)
CALDATA_DEFINE_RECORD(CalDataC::RfGainConfigTable)
