#include "caldata/CalDataC/GainMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::GainMeasTableSettings)
CALDATA_DEFINE_RECORD(CalDataC::GainMeasTableAdditionalSettings)
CALDATA_DEFINE_RECORD(CalDataC::GainMeasTableResponses)
CALDATA_DEFINE_RECORD(CalDataC::GainMeasTablesMeasurements)
CALDATA_DEFINE_RECORD(CalDataC::GainMeasTableBand)
CALDATA_DEFINE_RECORD(CalDataC::GainMeasTableTable)
CALDATA_DEFINE_RECORD(CalDataC::GainMeasTable)
