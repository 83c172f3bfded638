/*
 * Defines the DDS library temperature record of the 8277 LO module.
 */
#include "caldata/CalDataC/Vq8277DdsDllTemperature.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::Vq8277DdsDllTemperature)
