/*
 * Defines the configuration, table and top-level LO output records declared in LoOutMeas.h.
 */
#include "caldata/CalDataC/LoOutMeas.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::LoOutConfiguration)
CALDATA_DEFINE_RECORD(CalDataC::LoOutTable)
CALDATA_DEFINE_RECORD(CalDataC::LoOutMeas)
