/*
 * Expands the PowerDetectorDynamic record definition in a source that also includes the codecs of
 * RecordCodec.h.
 */
#include "caldata/CalDataC/PowerDetectorDynamic.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::PowerDetectorDynamic)
