/*
 * Expands CALDATA_DEFINE_RECORD for FilterBandInfo after including the record codec header.
 */
#include "caldata/CalDataC/FilterBandInfo.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::FilterBandInfo)
