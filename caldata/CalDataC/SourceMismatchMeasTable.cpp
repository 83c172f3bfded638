/*
 * Defines the source mismatch measurement record: its cascades, entries and settings.
 */
#include "caldata/CalDataC/SourceMismatchMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::SourceMismatchMeasTable)
