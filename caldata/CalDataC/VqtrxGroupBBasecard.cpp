/*
 * Instantiates the base-card record's reader and writer, once, from its field description.
 */
#include "caldata/CalDataC/VqtrxGroupBBasecard.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::VqtrxGroupBBasecard)
