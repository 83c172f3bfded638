/*
 * Expands CALDATA_DEFINE_RECORD for FrequencySettling after including the record codec header.
 */
#include "caldata/CalDataC/FrequencySettling.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::FrequencySettling)
