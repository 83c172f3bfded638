/*
 * Includes the record codec, then pairs each of the eight CALDATA_DECLARE_RECORD lines in the
 * header with a CALDATA_DEFINE_RECORD for the same type, from nested settings up to the top-level
 * table.
 */
#include "caldata/CalDataC/LeakageMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::LeakageMeasTableSettings)
CALDATA_DEFINE_RECORD(CalDataC::LeakageMeasTableAdditionalSettings)
CALDATA_DEFINE_RECORD(CalDataC::LeakageMeasTableLeakage)
CALDATA_DEFINE_RECORD(CalDataC::LeakageMeasTableMeasurement)
CALDATA_DEFINE_RECORD(CalDataC::LeakageMeasTableResponse)
CALDATA_DEFINE_RECORD(CalDataC::LeakageMeasTableBand)
CALDATA_DEFINE_RECORD(CalDataC::LeakageMeasTableTable)
CALDATA_DEFINE_RECORD(CalDataC::LeakageMeasTable)
