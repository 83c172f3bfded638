/*
 * Defines the route, switch and LO path selector records declared in LoPathSelector.h.
 */
#include "caldata/CalDataC/LoPathSelector.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::SingleRoute)
CALDATA_DEFINE_RECORD(CalDataC::SwitchDescription)
CALDATA_DEFINE_RECORD(CalDataC::LoPathSelector)
