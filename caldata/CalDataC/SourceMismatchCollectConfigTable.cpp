/*
 * Defines the source mismatch collection configuration record and its frequency entries.
 */
#include "caldata/CalDataC/SourceMismatchCollectConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::SourceMismatchCollectConfigTable)
