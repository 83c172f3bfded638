/*
 * Expands CALDATA_DEFINE_RECORD for DmmUidTable after including the record codec header.
 */
#include "caldata/CalDataC/DmmUidTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::DmmUidTable)
