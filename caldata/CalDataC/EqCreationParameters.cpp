/*
 * Expands CALDATA_DEFINE_RECORD for EqCreationParameters after including the record codec header.
 */
#include "caldata/CalDataC/EqCreationParameters.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::EqCreationParameters)
