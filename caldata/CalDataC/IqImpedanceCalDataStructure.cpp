/*
 * Defines the IqImpedanceCalDataStructure record, an IqScalarCalData instance, via the record
 * macro.
 */
#include "caldata/CalDataC/IqImpedanceCalDataStructure.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::IqImpedanceCalDataStructure)
