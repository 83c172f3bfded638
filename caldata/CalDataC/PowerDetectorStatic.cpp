/*
 * Expands the PowerDetectorStatic record definition in a source that also includes the codecs of
 * RecordCodec.h.
 */
#include "caldata/CalDataC/PowerDetectorStatic.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::PowerDetectorStatic)
