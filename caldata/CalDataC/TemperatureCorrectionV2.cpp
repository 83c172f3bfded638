/*
 * Defines the second-generation temperature correction record, which is apart from the first
 * generation.
 */
#include "caldata/CalDataC/TemperatureCorrectionV2.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::TemperatureCorrectionV2)
