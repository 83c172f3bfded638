/*
 * Instantiates the frequency-response record's reader and writer, once, from its description.
 */
#include "caldata/CalDataC/WidebandFrequencyResponse.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::WidebandFrequencyResponse)
