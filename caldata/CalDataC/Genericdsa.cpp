/*
 * Expands CALDATA_DEFINE_RECORD for Genericdsa after including the record codec header.
 */
#include "caldata/CalDataC/Genericdsa.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::Genericdsa)
