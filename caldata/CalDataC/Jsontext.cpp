/*
 * Defines the Jsontext record through the shared record macro.
 */
#include "caldata/CalDataC/Jsontext.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::Jsontext)
