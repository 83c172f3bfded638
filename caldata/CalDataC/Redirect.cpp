/*
 * Expands the record-definition macro for Redirect, with RecordCodec.h in scope.
 */
#include "caldata/CalDataC/Redirect.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::Redirect)
