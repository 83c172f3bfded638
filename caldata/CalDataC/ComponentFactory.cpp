/*
 * Expands CALDATA_DEFINE_RECORD for ComponentFactory after including the record codec header.
 */
#include "caldata/CalDataC/ComponentFactory.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::ComponentFactory)
