/*
 * Defines the mixer element record declared in the header.
 */
#include "caldata/CalDataC/MixerElement.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::MixerElement)
