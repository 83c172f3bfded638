#include "timing/TimerHALImpl/TimerHALSession.h"

#include "status/errors/KernelCalls.h"
#include "proxies/iInterfaceProxy_timer.h"
#include "status/errors/Exception.h"

namespace timerhal {

TimerHALSession::TimerHALSession(std::shared_ptr<sdihal::iInterfaceProxy_timer> api) : api_(std::move(api)) {
  vqcall::checked([&](nVQAPALS100::tStatus& s) { api_->getTraits(&timerPresent_, s); });
}

TimerHALSession::~TimerHALSession() = default;

void TimerHALSession::ensureTimerPresent() const {
  if (timerPresent_ == 0) {
    VQERR_THROW_CODE(-1074100464, "SDISharedErrors::kErrorFpgaResourceNotFound");
  }
}

// A null record is refused where it would first be read, after the presence
// check: an absent timer answers as such whatever the record.
void TimerHALSession::deployTimerSettings(const TimerSettings* settings) {
  ensureTimerPresent();
  vqcall::requirePointer(settings);
  vqcall::checked([&](nVQAPALS100::tStatus& s) {
    api_->deployTimerSettings(vqcall::toKernel<sdihal::TimerSettings>(*settings), s);
  });
}

void TimerHALSession::sendMessage(uint32_t message) {
  ensureTimerPresent();
  vqcall::checked([&](nVQAPALS100::tStatus& s) { api_->sendMessage(message, s); });
}

}  // namespace timerhal
