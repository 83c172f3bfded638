/*
 * Defines the power detector configuration record declared in the header.
 */
#include "caldata/CalDataC/PowerDetectorConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::PowerDetectorConfigTable)
