/*
 * Applies CALDATA_DEFINE_RECORD to the response alias and to the band, table and top-level
 * records.
 */
#include "caldata/CalDataC/RfInWidebandEqMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RfInWidebandEqMeasTableResponse)
CALDATA_DEFINE_RECORD(CalDataC::RfInWidebandEqMeasTableBand)
CALDATA_DEFINE_RECORD(CalDataC::RfInWidebandEqMeasTableTable)
CALDATA_DEFINE_RECORD(CalDataC::RfInWidebandEqMeasTable)
