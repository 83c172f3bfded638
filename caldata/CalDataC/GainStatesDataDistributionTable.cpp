/*
 * Expands CALDATA_DEFINE_RECORD for GainStatesDataDistributionTable after including the record
 * codec header.
 */
#include "caldata/CalDataC/GainStatesDataDistributionTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::GainStatesDataDistributionTable)
