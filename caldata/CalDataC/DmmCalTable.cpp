/*
 * Expands CALDATA_DEFINE_RECORD for DmmCalTable after including the record codec header.
 */
#include "caldata/CalDataC/DmmCalTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::DmmCalTable)
