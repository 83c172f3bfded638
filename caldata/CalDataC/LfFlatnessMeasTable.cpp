/*
 * Defines both record types declared in LfFlatnessMeasTable.h, with the codec header included
 * first.
 */
#include "caldata/CalDataC/LfFlatnessMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::LfFlatnessMeasTableTable)
CALDATA_DEFINE_RECORD(CalDataC::LfFlatnessMeasTable)
