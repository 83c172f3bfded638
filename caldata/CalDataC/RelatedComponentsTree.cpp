/*
 * Expands the record-definition macro for the related-components tree record.
 */
#include "caldata/CalDataC/RelatedComponentsTree.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::RelatedComponentsTree)
