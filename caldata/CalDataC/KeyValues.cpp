/*
 * Defines the KeyValues record through the shared record macro.
 */
#include "caldata/CalDataC/KeyValues.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::KeyValues)
