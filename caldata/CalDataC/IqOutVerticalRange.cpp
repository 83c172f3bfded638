/*
 * Defines the IqOutVerticalRange record through the shared record macro.
 */
#include "caldata/CalDataC/IqOutVerticalRange.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::IqOutVerticalRange)
