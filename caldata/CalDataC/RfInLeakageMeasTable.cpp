/*
 * Applies CALDATA_DEFINE_RECORD to all five record types the header declares, from the gain states
 * up to the top-level record.
 */
#include "caldata/CalDataC/RfInLeakageMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RfInLeakageMeasTableGainStates)
CALDATA_DEFINE_RECORD(CalDataC::RfInLeakageMeasTableMeasurementParameters)
CALDATA_DEFINE_RECORD(CalDataC::RfInLeakageMeasTableBand)
CALDATA_DEFINE_RECORD(CalDataC::RfInLeakageMeasTableTable)
CALDATA_DEFINE_RECORD(CalDataC::RfInLeakageMeasTable)
