// The DSP families' name for the exported-call boundary of the families that
// return a code.
#pragma once
#include "dsp/DSPHALImpl/DspSupport.h"
#include "status/errors/FamilyBoundary.h"

namespace dsphal {
namespace boundary = vqcall::boundary;
}  // namespace dsphal
