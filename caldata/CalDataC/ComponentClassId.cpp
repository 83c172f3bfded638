/*
 * Expands CALDATA_DEFINE_RECORD for ComponentClassId after including the record codec header.
 */
#include "caldata/CalDataC/ComponentClassId.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::ComponentClassId)
