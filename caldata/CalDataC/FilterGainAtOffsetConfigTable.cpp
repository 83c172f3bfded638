/*
 * Expands CALDATA_DEFINE_RECORD for FilterGainAtOffsetConfigTable after including the record codec
 * header.
 */
#include "caldata/CalDataC/FilterGainAtOffsetConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::FilterGainAtOffsetConfigTable)
