/*
 * Expands the record-definition macro for the reflectometer gain calibration coefficients record.
 */
#include "caldata/CalDataC/ReflectometerGainCalCoefficients.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::ReflectometerGainCalCoefficients)
