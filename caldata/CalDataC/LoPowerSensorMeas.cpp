/*
 * Defines the sensor table body and the top-level LO power sensor record.
 */
#include "caldata/CalDataC/LoPowerSensorMeas.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::LoPowerSensorTable)
CALDATA_DEFINE_RECORD(CalDataC::LoPowerSensorMeas)
