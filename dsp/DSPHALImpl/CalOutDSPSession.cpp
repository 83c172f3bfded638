/*
 * Stages the static I/Q value and its enable flag in staticIQ_, and reaches the kernel through
 * api_ only for the traits, for message 1 (which commits the whole staged record) and for message
 * 2. The constructor reads the traits before anything else and throws when the calibration-output
 * block is absent, so every session that exists has traits_ filled. The setters change only the
 * staged record, so nothing reaches the hardware until sendMessage(1). The destructor stages zeros
 * and a cleared flag, then commits them.
 */
#include "dsp/DSPHALImpl/CalOutDSPSession.h"

#include <cstring>

#include "dsp/DSPHALImpl/DspSupport.h"
#include "proxies/iInterfaceProxy_caloutdsp.h"
#include "status/errors/jsontext.h"

namespace dsphal {

namespace {

// The value quantized to {signed, 16, 1}: saturating, and bits 0 for a value
// that is not a number.
FixedPoint::FxpValue staticValue(double value) {
  FixedPoint::FxpValue result;
  FixedPoint::quantizeDefault(FixedPoint::makeFxpType(true, 16, 1), &result, value);
  return result;
}

}  // namespace

CalOutDSPSession::CalOutDSPSession(std::shared_ptr<sdihal::iInterfaceProxy_caloutdsp> api) : api_(std::move(api)) {
  // The traits must be read before the presence check can look at them; when the check throws, no
  // object exists, so the destructor's commit never runs for an image without the block.
  readTraits();
  if (traits_.calOutPresent == 0) {
    vqerr::throwCode(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly,
                     VQERR_LOCATION(vqapalerr_softwareFaultAPALInternalUseOnly), [](vqerr::Status& status) {
                       status.addStringGrowing(jsontext::rootCursor(status.json), "CalOutDSPSession::CalOutDSPSession",
                                               "the FPGA does not have Cal Out DSP");
                     });
  }
}

CalOutDSPSession::~CalOutDSPSession() {
  // The three stages come before sendMessage(1) because only that call carries staged values to
  // the kernel; the catch keeps any exception from leaving the destructor, which would end the
  // program.
  try {
    setStaticIValue(0.0);
    setStaticQValue(0.0);
    setStaticIQEnable(false);
    sendMessage(1);
  } catch (...) {
    // Teardown reports nothing.
  }
}

void CalOutDSPSession::readTraits() {
  checked([&](nVQAPALS100::tStatus& status) {
    uint16_t raw;
    // The kernel exchanges the traits as one 16-bit word: the current bytes of traits_ go in and
    // the returned word overwrites them, copied through memcpy rather than a cast.
    std::memcpy(&raw, &traits_, sizeof raw);
    api_->getTraits(&raw, status);
    std::memcpy(&traits_, &raw, sizeof raw);
  });
}

void CalOutDSPSession::getTraits(caldsphal::CalOutTraits* traits, bool refresh) {
  // With refresh false, the traits cached at construction or at the last refresh are returned
  // without a kernel request.
  if (refresh) {
    readTraits();
  }
  *traits = traits_;
}

void CalOutDSPSession::setStaticIValue(double value) { staticIQ_.staticI = staticValue(value); }
void CalOutDSPSession::setStaticQValue(double value) { staticIQ_.staticQ = staticValue(value); }
void CalOutDSPSession::setStaticIQEnable(bool enable) { staticIQ_.staticIQEnable = enable ? 1 : 0; }

void CalOutDSPSession::sendMessage(int32_t message) {
  switch (message) {
    case 1:
      checked([&](nVQAPALS100::tStatus& status) {
        // The staged record is converted at commit time, so the kernel gets the values of the
        // latest setters, even if some were never called since the last commit.
        api_->commitStaticIQ(toKernel<sdihal::StaticIQSettings>(staticIQ_), status);
      });
      return;
    case 2:
      checked([&](nVQAPALS100::tStatus& status) { api_->sendMessage2(status); });
      return;
    default:
      refuseMessage("CalOutDSPSession::sendMessage");
  }
}

}  // namespace dsphal
