/*
 * Defines the SettlingTimeDelta record, whose lists are read without any sorting.
 */
#include "caldata/CalDataC/SettlingTimeDelta.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::SettlingTimeDelta)
