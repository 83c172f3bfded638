/*
 * Expands the record-definition macro for the gain measurement table record.
 */
#include "caldata/CalDataC/ReflectometerGainMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::ReflectometerGainMeasTable)
