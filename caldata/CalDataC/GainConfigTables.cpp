#include "caldata/CalDataC/GainConfigTables.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::GainConfigTablesResponses)
