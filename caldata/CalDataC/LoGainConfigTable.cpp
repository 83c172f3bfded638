/*
 * Defines the LO gain band, the table body and the top-level record declared in
 * LoGainConfigTable.h.
 */
#include "caldata/CalDataC/LoGainConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::LoGainConfigTableBand)
CALDATA_DEFINE_RECORD(CalDataC::LoGainConfigTableTable)
CALDATA_DEFINE_RECORD(CalDataC::LoGainConfigTable)
