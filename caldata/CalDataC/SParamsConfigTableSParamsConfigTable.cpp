/*
 * Applies CALDATA_DEFINE_RECORD to the data, response, band and top-level records; the Table alias
 * gets no line.
 */
#include "caldata/CalDataC/SParamsConfigTableSParamsConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::SParamsConfigTableData)
CALDATA_DEFINE_RECORD(CalDataC::SParamsConfigTableResponse)
CALDATA_DEFINE_RECORD(CalDataC::SParamsConfigTableBand)
CALDATA_DEFINE_RECORD(CalDataC::SParamsConfigTableSParamsConfigTable)
