/*
 * The kernel-proxy target sends each instruction as one request of its proxy's instruction
 * sub-interface and passes the caller's status straight through. open must come first: it opens
 * the device file, then the driver's target.
 */
#include "device/IFWHALImpl/InstructionTarget.h"

namespace vqifw {

using nVQAPALS100::tStatus;

// Closes the file even when open failed; the plug-in's Open relies on this when it drops a target
// whose open failed.
InstructionTargetKernelProxy::~InstructionTargetKernelProxy() { proxy_.close(); }

void InstructionTargetKernelProxy::open(const char* devicePath, uint32_t type, uint32_t instance, tStatus& status) {
  proxy_.open(devicePath, status);
  // Asks for the driver's target only when the file really opened; a failed file open leaves its
  // error in status.
  if (proxy_.isOpen()) {
    requests().openTarget(type, instance, status);
  }
}

void InstructionTargetKernelProxy::read(const Location& location, uint32_t qualifier, uint64_t* value,
                                        tStatus& status) {
  requests().readValue(location, qualifier, value, status);
}

void InstructionTargetKernelProxy::readArray(void* requestArray, uint32_t count, void* results, uint32_t qualifier,
                                             tStatus& status) {
  requests().readValues(requestArray, count, results, qualifier, status);
}

void InstructionTargetKernelProxy::write(const WriteRecord& record, uint32_t flag, uint32_t qualifier,
                                         tStatus& status) {
  requests().writeValue(record, flag, qualifier, status);
}

void InstructionTargetKernelProxy::writeArray(void* requestArray, uint32_t count, uint32_t flag, uint32_t qualifier,
                                              tStatus& status) {
  requests().writeValues(requestArray, count, flag, qualifier, status);
}

// The plug-in's Reset entry point answers unsupported without calling this.
void InstructionTargetKernelProxy::reset(tStatus& status) { requests().resetTarget(status); }

}  // namespace vqifw
