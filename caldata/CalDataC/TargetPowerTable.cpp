/*
 * Defines the four target power records, from the innermost list triple up to the top-level
 * record.
 */
#include "caldata/CalDataC/TargetPowerTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::TargetPowerTableTargets)
CALDATA_DEFINE_RECORD(CalDataC::TargetPowerTableData)
CALDATA_DEFINE_RECORD(CalDataC::TargetPowerTableTable)
CALDATA_DEFINE_RECORD(CalDataC::TargetPowerTable)
