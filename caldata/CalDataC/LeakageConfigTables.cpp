/*
 * Defines the four leakage records through the record macro, the nested ones before the top-level
 * record.
 */
#include "caldata/CalDataC/LeakageConfigTables.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::LeakageConfigTablesStates)
CALDATA_DEFINE_RECORD(CalDataC::LeakageConfigTablesBand)
CALDATA_DEFINE_RECORD(CalDataC::LeakageConfigTablesTable)
CALDATA_DEFINE_RECORD(CalDataC::LeakageConfigTables)
