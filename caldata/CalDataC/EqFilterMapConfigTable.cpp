/*
 * Expands CALDATA_DEFINE_RECORD for EqFilterMapConfigTable after including the record codec
 * header.
 */
#include "caldata/CalDataC/EqFilterMapConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::EqFilterMapConfigTable)
