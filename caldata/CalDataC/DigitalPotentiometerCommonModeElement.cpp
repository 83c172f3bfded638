/*
 * Expands CALDATA_DEFINE_RECORD for the common-mode digital potentiometer after including the
 * codec header.
 */
#include "caldata/CalDataC/DigitalPotentiometerCommonModeElement.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::DigitalPotentiometerCommonModeElement)
