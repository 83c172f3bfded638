/*
 * Instantiates the selector record's reader and writer, once, from its field description.
 */
#include "caldata/CalDataC/VqtrxGroupARfInOutSelector.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::VqtrxGroupARfInOutSelector)
