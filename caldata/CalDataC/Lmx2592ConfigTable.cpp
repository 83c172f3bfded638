/*
 * Defines the single LMX2592 configuration record declared in the header.
 */
#include "caldata/CalDataC/Lmx2592ConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::Lmx2592ConfigTable)
