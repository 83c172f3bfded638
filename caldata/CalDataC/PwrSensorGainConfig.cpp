/*
 * Expands the definitions of both PowerCorrection and PwrSensorGainConfig in a source where
 * RecordCodec.h's codecs are visible.
 */
#include "caldata/CalDataC/PwrSensorGainConfig.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::PowerCorrection)
CALDATA_DEFINE_RECORD(CalDataC::PwrSensorGainConfig)
