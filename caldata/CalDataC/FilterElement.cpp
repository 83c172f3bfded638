/*
 * Expands CALDATA_DEFINE_RECORD for FilterElement after including the record codec header.
 */
#include "caldata/CalDataC/FilterElement.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::FilterElement)
