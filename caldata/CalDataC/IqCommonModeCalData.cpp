/*
 * Defines the IqCommonModeCalData record through the shared record macro.
 */
#include "caldata/CalDataC/IqCommonModeCalData.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::IqCommonModeCalData)
