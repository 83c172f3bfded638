/*
 * Defines the VirtualSynthGroupBData record, which takes onlyVersion(5).
 */
#include "caldata/CalDataC/VirtualSynthGroupBData.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::VirtualSynthGroupBData)
