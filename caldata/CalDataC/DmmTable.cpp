/*
 * Expands CALDATA_DEFINE_RECORD for DmmTable after including the record codec header.
 */
#include "caldata/CalDataC/DmmTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::DmmTable)
