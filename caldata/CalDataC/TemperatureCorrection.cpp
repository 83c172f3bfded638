/*
 * Defines the first-generation temperature correction records: component info, cascade state info,
 * then the top-level record.
 */
#include "caldata/CalDataC/TemperatureCorrection.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::TemperatureCorrectionComponentInfo)
CALDATA_DEFINE_RECORD(CalDataC::TemperatureCorrectionCascadeStateInfo)
CALDATA_DEFINE_RECORD(CalDataC::TemperatureCorrection)
