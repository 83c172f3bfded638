/*
 * Defines the five VCO configuration records, from the innermost frequency table entry up to the
 * top-level record.
 */
#include "caldata/CalDataC/VcoConfigTableVcoConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::VcoConfigTableFreqTable)
CALDATA_DEFINE_RECORD(CalDataC::VcoConfigTableResponse)
CALDATA_DEFINE_RECORD(CalDataC::VcoConfigTableBand)
CALDATA_DEFINE_RECORD(CalDataC::VcoConfigTableTable)
CALDATA_DEFINE_RECORD(CalDataC::VcoConfigTableVcoConfigTable)
