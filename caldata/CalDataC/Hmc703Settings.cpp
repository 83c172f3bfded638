/*
 * Expands CALDATA_DEFINE_RECORD for Hmc703Settings after including the record codec header.
 */
#include "caldata/CalDataC/Hmc703Settings.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::Hmc703Settings)
