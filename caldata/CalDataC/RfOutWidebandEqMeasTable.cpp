/*
 * Applies CALDATA_DEFINE_RECORD to the band, table and top-level records; the entry struct gets
 * none.
 */
#include "caldata/CalDataC/RfOutWidebandEqMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RfOutWidebandEqMeasTableBand)
CALDATA_DEFINE_RECORD(CalDataC::RfOutWidebandEqMeasTableTable)
CALDATA_DEFINE_RECORD(CalDataC::RfOutWidebandEqMeasTable)
