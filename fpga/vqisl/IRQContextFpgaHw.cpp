/*
 * Implements the hardware interrupt context over an FPGA-interface session. The constructor
 * reserves a context and writes the library's code into the caller's status, and the destructor
 * gives the context back if one is held. wait and acknowledge first stop on a missing context or
 * an error the status already carries, then call the library. Every result is stored with this
 * file's tag and the calling line.
 */
#include "fpga/vqisl/IRQContext.h"
#include "fpga/vqisl/VqFpgaApi.h"
#include "status/errors/codes.h"

namespace vqisl {

namespace {

constexpr const char* kIRQContextFpgaHwFile = "vqisl/IRQContextFpgaHw";

// Widens the library's int32 code into the status and tags it with the component, this file and
// the line the caller passes in.
void storeIrqResult(nVQAPALS100::tStatus& status, int32_t result, uint64_t line) noexcept {
  status.setCode(static_cast<int64_t>(result), VQ_COMPONENT_NAME, kIRQContextFpgaHwFile, line);
}

}  // namespace

IRQContextFpgaHw::IRQContextFpgaHw(uint32_t session, nVQAPALS100::tStatus& status) noexcept : session_(session) {
  storeIrqResult(status, VqFpgaDll_ReserveIrqContext(session_, &context_), __LINE__);
}

IRQContextFpgaHw::~IRQContextFpgaHw() {
  if (context_ != nullptr) {
    (void)VqFpgaDll_UnreserveIrqContext(session_, context_);
  }
}

void IRQContextFpgaHw::wait(uint32_t irqs, uint32_t timeout, uint32_t* irqsAsserted, bool* timedOut,
                            nVQAPALS100::tStatus& status) {
  // A missing context records resourceNotInitialized; the error check after it then stops the
  // call, as it does for any error the caller already holds.
  if (context_ == nullptr) {
    storeIrqResult(status, vqerr::vqapalerr_resourceNotInitialized, __LINE__);
  }
  if (status.isError()) {
    return;
  }
  // The library reports the time-out as a byte; it is turned into a bool only when the caller
  // asked for it.
  uint8_t flag = 0;
  storeIrqResult(status, VqFpgaDll_WaitOnIrqs(session_, context_, irqs, timeout, irqsAsserted, &flag), __LINE__);
  if (timedOut != nullptr) {
    *timedOut = flag != 0;
  }
}

void IRQContextFpgaHw::acknowledge(uint32_t irqs, nVQAPALS100::tStatus& status) {
  if (context_ == nullptr) {
    storeIrqResult(status, vqerr::vqapalerr_resourceNotInitialized, __LINE__);
  }
  if (status.isError()) {
    return;
  }
  storeIrqResult(status, VqFpgaDll_AcknowledgeIrqs(session_, irqs), __LINE__);
}

}  // namespace vqisl
