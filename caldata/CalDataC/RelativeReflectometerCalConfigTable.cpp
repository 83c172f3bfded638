/*
 * Expands record definitions for the band entry type and the configuration table alias.
 */
#include "caldata/CalDataC/RelativeReflectometerCalConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RelativeReflectometerCalConfigTableBand)
CALDATA_DEFINE_RECORD(CalDataC::RelativeReflectometerCalConfigTable)
