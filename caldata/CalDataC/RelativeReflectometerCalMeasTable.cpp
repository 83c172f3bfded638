/*
 * Expands the record-definition macro for the relative reflectometer measurement table alias.
 */
#include "caldata/CalDataC/RelativeReflectometerCalMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RelativeReflectometerCalMeasTable)
