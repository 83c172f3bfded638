// The exported selfcal_ family: each converts the handle, makes one call on
// the self-calibration object and returns 0 or the failure's code.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "status/errors/HandleConverters.h"
#include "selfcal/SelfCalHALImpl/SelfCalHALSession.h"
#include "selfcal/SelfCalHALImpl/SelfCalErrors.h"
#include "status/errors/Boundary.h"
#include "vq8217hal_selfcal.h"

namespace {

using selfcalhal::SelfCalHALInterface;

// The handle's object (a null or stale handle is -52005), then the one call.
template <class Call>
int32_t onSession(void* handle, Call&& call) {
  return vqerr::boundary::callInt([&] { std::forward<Call>(call)(*vq8217hal::selfcalSessionFromHandle(handle)); });
}

// The caller's reference clock as the text the interface takes. A null text
// cannot become one: that is a standard exception, so neither the session
// nor a companion is reached.
std::string refClockText(const char* refClock) {
  if (refClock == nullptr) throw std::invalid_argument("null reference-clock text");
  return refClock;
}

}  // namespace

extern "C" {

int32_t selfcal_open(void* /*reserved*/, void* context, void** handle) {
  return vqerr::boundary::callInt([&] {
    auto* object = static_cast<SelfCalHALInterface*>(context);
    void* made = vq8217hal::selfcalHandleFromSession(nullptr, object);
    if (handle == nullptr || *handle != nullptr) {
      vqerr::boundary::closeHandle(made);
      VQ_SELFCAL_THROW(selfcalhal::kExportsUnit, vqapalerr_invalidParameter);
    }
    *handle = made;
  });
}

void selfcal_close(void* handle) {
  vqerr::boundary::callQuietly([&] { vq8217hal::selfcalCloseHandle(handle); });
}

int32_t selfcal_intermediateSelfTestDevice(void* handle, vq8217hal_Status* status) {
  return onSession(handle, [&](SelfCalHALInterface& session) {
    session.intermediateSelfTestDevice(reinterpret_cast<vqerr::Status*>(status));
  });
}

int32_t selfcal_selfCalibrate(void* handle, const char* refClock) {
  return onSession(handle, [&](SelfCalHALInterface& session) { session.selfCalibrate(refClockText(refClock)); });
}

int32_t selfcal_standaloneSelfCalibrate(void* handle) {
  return onSession(handle, [&](SelfCalHALInterface& session) { session.standaloneSelfCalibrate(); });
}

int32_t selfcal_ANLZ_SelfCalibrateRange(void* handle, const char* refClock, int64_t steps, int32_t useIqRate,
                                        double a, double b, double c, double d, double iqRate) {
  return onSession(handle, [&](SelfCalHALInterface& session) {
    session.ANLZ_SelfCalibrateRange(refClockText(refClock), steps, useIqRate != 0, a, b, c, d, iqRate);
  });
}

int32_t selfcal_GENR_SelfCalibrateRange(void* handle, const char* refClock, int64_t steps, int32_t useIqRate,
                                        double a, double b, double c, double d, double iqRate) {
  return onSession(handle, [&](SelfCalHALInterface& session) {
    session.GENR_SelfCalibrateRange(refClockText(refClock), steps, useIqRate != 0, a, b, c, d, iqRate);
  });
}

}  // extern "C"
