/*
 * Defines the nested TemperatureCoefficients record: a coefficient list and a grid.
 */
#include "caldata/CalDataC/TemperatureCoefficients.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::TemperatureCoefficients)
