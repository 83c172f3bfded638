/*
 * Defines the IqScalarCalData-based IQ AC gain record through the record macro.
 */
#include "caldata/CalDataC/IqAcGainScalarCalDataStructure.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::IqAcGainScalarCalDataStructure)
