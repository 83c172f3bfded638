/*
 * Expands the ReceiverMismatchCollectConfigTable record definition where RecordCodec.h's codecs
 * are visible.
 */
#include "caldata/CalDataC/ReceiverMismatchCollectConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::ReceiverMismatchCollectConfigTable)
