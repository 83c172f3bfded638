/*
 * Expands CALDATA_DEFINE_RECORD for Dac38J84Component after including the record codec header.
 */
#include "caldata/CalDataC/Dac38J84Component.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::Dac38J84Component)
