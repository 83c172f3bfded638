/*
 * Defines the Settings record: the four f64 lists of a band.
 */
#include "caldata/CalDataC/Settings.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::Settings)
