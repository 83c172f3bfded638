/*
 * Expands the record-definition macro for the relative reflectometer calibration coefficients
 * record.
 */
#include "caldata/CalDataC/RelativeReflectometerCalCoefficients.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RelativeReflectometerCalCoefficients)
