/*
 * Defines the switch handler record: its switch keys and its entries.
 */
#include "caldata/CalDataC/SwitchHandler.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::SwitchHandler)
