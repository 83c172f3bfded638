/*
 * Includes the codec and defines the four power constraint types, which are aliases of the
 * PowerTableFamily templates.
 */
#include "caldata/CalDataC/PowerConstraintsTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::PowerConstraintsTableConstraints)
CALDATA_DEFINE_RECORD(CalDataC::PowerConstraintsTableData)
CALDATA_DEFINE_RECORD(CalDataC::PowerConstraintsTableTable)
CALDATA_DEFINE_RECORD(CalDataC::PowerConstraintsTable)
