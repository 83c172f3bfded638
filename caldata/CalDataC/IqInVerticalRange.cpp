/*
 * Defines the IqInVerticalRange record through the shared record macro.
 */
#include "caldata/CalDataC/IqInVerticalRange.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::IqInVerticalRange)
