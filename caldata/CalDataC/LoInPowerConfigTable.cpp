/*
 * Defines the LO input power configuration record declared in the header.
 */
#include "caldata/CalDataC/LoInPowerConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::LoInPowerConfigTable)
