/*
 * Defines the IqConfigPolicy record through the shared record macro.
 */
#include "caldata/CalDataC/IqConfigPolicy.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::IqConfigPolicy)
