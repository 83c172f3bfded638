/*
 * Applies CALDATA_DEFINE_RECORD to the one record type its header declares.
 */
#include "caldata/CalDataC/RfGainAtOffsetConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RfGainAtOffsetConfigTable)
