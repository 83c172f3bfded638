/*
 * Expands the record-definition macro for the gain calibration configuration alias.
 */
#include "caldata/CalDataC/ReflectometerGainCalConfig.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::ReflectometerGainCalConfig)
