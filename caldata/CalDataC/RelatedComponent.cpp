/*
 * Expands record definitions for the component entry and the list holding it.
 */
#include "caldata/CalDataC/RelatedComponent.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RelatedComponentData)
CALDATA_DEFINE_RECORD(CalDataC::RelatedComponent)
