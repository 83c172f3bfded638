/*
 * Defines the LO input power system calibration record declared in the header.
 */
#include "caldata/CalDataC/LoInPowerSystemCal.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::LoInPowerSystemCal)
