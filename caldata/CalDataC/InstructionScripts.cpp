/*
 * Defines the InstructionScripts record through the shared record macro, with RecordCodec.h
 * included.
 */
#include "caldata/CalDataC/InstructionScripts.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::InstructionScripts)
