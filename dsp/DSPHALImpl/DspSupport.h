// The DSP families' names for the kernel-call helpers they share with the
// other families.
#pragma once
#include "status/errors/KernelCalls.h"

namespace dsphal {
using vqcall::answerUnsupported;
using vqcall::checked;
using vqcall::kernelOut;
using vqcall::refuseMessage;
using vqcall::requirePointer;
using vqcall::subApi;
using vqcall::toKernel;
}  // namespace dsphal
