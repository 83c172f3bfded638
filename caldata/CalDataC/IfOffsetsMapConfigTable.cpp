/*
 * Defines the IfOffsetsMapConfigTable record through the shared record macro.
 */
#include "caldata/CalDataC/IfOffsetsMapConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::IfOffsetsMapConfigTable)
