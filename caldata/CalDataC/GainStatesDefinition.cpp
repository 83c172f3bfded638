/*
 * Expands CALDATA_DEFINE_RECORD for GainStatesDefinition after including the record codec header.
 */
#include "caldata/CalDataC/GainStatesDefinition.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::GainStatesDefinition)
