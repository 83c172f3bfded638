/*
 * Expands the record definitions for all seven gain configuration records, from the frequency
 * range up to the top-level table.
 */
#include "caldata/CalDataC/GainConfigTableGainConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::GainConfigTableFrequencyRange)
CALDATA_DEFINE_RECORD(CalDataC::GainConfigTableData)
CALDATA_DEFINE_RECORD(CalDataC::GainConfigTableResponse)
CALDATA_DEFINE_RECORD(CalDataC::GainConfigTableGainSettings)
CALDATA_DEFINE_RECORD(CalDataC::GainConfigTableBand)
CALDATA_DEFINE_RECORD(CalDataC::GainConfigTableTable)
CALDATA_DEFINE_RECORD(CalDataC::GainConfigTableGainConfigTable)
