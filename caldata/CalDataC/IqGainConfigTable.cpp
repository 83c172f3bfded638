/*
 * Defines the IqGainConfigTable record through the shared record macro.
 */
#include "caldata/CalDataC/IqGainConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::IqGainConfigTable)
