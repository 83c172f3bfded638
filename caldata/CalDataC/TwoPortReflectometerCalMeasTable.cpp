/*
 * Defines the two-port reflectometer measurement record and its receiver cascade states record.
 */
#include "caldata/CalDataC/TwoPortReflectometerCalMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::TwoPortReflectometerCalMeasTableReceiverCascadeStates)
CALDATA_DEFINE_RECORD(CalDataC::TwoPortReflectometerCalMeasTable)
