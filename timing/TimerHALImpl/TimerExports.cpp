// The exported timer_ family: the result pointer of timer_getTraits first,
// then the handle, then one call on the timer session (which refuses a null
// settings record after its own presence check).
#include "status/errors/FamilyBoundary.h"
#include "timing/TimerHALImpl/TimerHALSession.h"
#include "timing/TimingSupport.h"
#include "vq8217hal_timer.h"

namespace {

namespace b = vqcall::boundary;
using timerhal::TimerHALInterface;
constexpr auto timer = vq8217hal::timerSessionFromHandle;

static_assert(sizeof(timer_Settings) == sizeof(timerhal::TimerSettings));

}  // namespace

extern "C" {

int32_t timer_open(void* /*reserved*/, void* context, void** handle) {
  return b::open<vq8217hal::timerHandleFromSession, TimerHALInterface>(context, handle);
}
void timer_close(void* handle) { b::close<vq8217hal::timerCloseHandle>(handle); }

int32_t timer_getTraits(void* handle, bool* timerPresent) {
  return b::run<timer>(handle, [&](TimerHALInterface& s) { *timerPresent = s.getTraits(); }, timerPresent);
}
int32_t timer_deployTimerSettings(void* handle, const timer_Settings* settings) {
  return b::run<timer>(handle, [&](TimerHALInterface& s) {
    s.deployTimerSettings(timing::as<timerhal::TimerSettings>(settings));
  });
}
int32_t timer_sendMessage(void* handle, uint32_t message) {
  return b::run<timer>(handle, [&](TimerHALInterface& s) { s.sendMessage(message); });
}

}  // extern "C"
