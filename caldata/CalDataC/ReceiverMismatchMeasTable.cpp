/*
 * Expands the ReceiverMismatchMeasTable record definition where RecordCodec.h's codecs are
 * visible.
 */
#include "caldata/CalDataC/ReceiverMismatchMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::ReceiverMismatchMeasTable)
