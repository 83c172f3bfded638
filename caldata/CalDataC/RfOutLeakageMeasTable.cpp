/*
 * Applies CALDATA_DEFINE_RECORD to the five record types the header declares; the nested Path
 * struct is not one of them.
 */
#include "caldata/CalDataC/RfOutLeakageMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RfOutLeakageMeasTableGainStates)
CALDATA_DEFINE_RECORD(CalDataC::RfOutLeakageMeasTableMeasurementParameters)
CALDATA_DEFINE_RECORD(CalDataC::RfOutLeakageMeasTableBand)
CALDATA_DEFINE_RECORD(CalDataC::RfOutLeakageMeasTableTable)
CALDATA_DEFINE_RECORD(CalDataC::RfOutLeakageMeasTable)
