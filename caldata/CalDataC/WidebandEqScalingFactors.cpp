/*
 * Instantiates the scaling-factors record's reader and writer, once, from its description.
 */
#include "caldata/CalDataC/WidebandEqScalingFactors.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::WidebandEqScalingFactors)
