/*
 * Defines the 8277 LO module's frequency plan record: values, steps and a grid.
 */
#include "caldata/CalDataC/Vq8277FrequencyPlan.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::Vq8277FrequencyPlan)
