/*
 * Defines the IqAdcInputBufferMeasData record through the shared record macro.
 */
#include "caldata/CalDataC/IqAdcInputBufferMeasData.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::IqAdcInputBufferMeasData)
