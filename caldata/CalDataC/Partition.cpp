/*
 * Defines the stored item, the group and the top-level partition records.
 */
#include "caldata/CalDataC/Partition.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::ConfigData)
CALDATA_DEFINE_RECORD(CalDataC::ConfigDataGroupElement)
CALDATA_DEFINE_RECORD(CalDataC::Partition)
