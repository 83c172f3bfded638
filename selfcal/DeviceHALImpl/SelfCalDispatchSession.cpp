/*
 * Forwards each self-calibration request to two wrapped sessions. The companion is called first
 * with an empty reference clock. The device is called next, with the caller's clock name mapped
 * through a fixed table. The companion's return code is dropped, so only the device's code reaches
 * the caller. If the companion throws, the exception propagates and the device is not called.
 */
#include "selfcal/DeviceHALImpl/SelfCalDispatchSession.h"

#include <cstring>

#include "selfcal/SelfCalHALImpl/SelfCalErrors.h"
#include "status/vqcheckname/utf8compare.h"

namespace selfcalhal {

namespace {

struct RefClockName {
  const char* caller;
  const char* device;
};

// The caller's name is matched in any letter case and the first match wins; for example "refin2"
// becomes "RefIn".
constexpr RefClockName kRefClocks[] = {
    {"OnboardClock", "RefIn"}, {"RefIn", "RefIn"},          {"PXI_CLK", "PXI_CLK"},
    {"RefIn2", "RefIn"},       {"PXI_ClkMaster", "PXI_CLK"}, {"", "RefIn"},
};

bool sameName(const std::string& a, const char* b) {
  return vqcheckname::compareUtf8CaseInsensitive(a.data(), a.data() + a.size(), b, b + std::strlen(b)) == 0;
}

}  // namespace

SelfCalDispatchSession::SelfCalDispatchSession(std::unique_ptr<SelfCalHALInterface> device,
                                               std::unique_ptr<SelfCalHALInterface> companion)
    : device_(std::move(device)), companion_(std::move(companion)) {
  if (!device_ || !companion_) {
    // Both sessions are destroyed before the throw, companion first, the same order the destructor
    // uses.
    companion_.reset();
    device_.reset();
    VQ_SELFCAL_THROW(kDispatchUnit, vqapalerr_invalidParameter);
  }
}

SelfCalDispatchSession::~SelfCalDispatchSession() {
  companion_.reset();
  device_.reset();
}

const char* SelfCalDispatchSession::deviceRefClock(const std::string& refClock) {
  for (const RefClockName& name : kRefClocks) {
    if (sameName(refClock, name.caller)) return name.device;
  }
  // Reached only when no table entry matches.
  VQ_SELFCAL_THROW(kDispatchUnit, vqapalerr_invalidParameter);
}

void SelfCalDispatchSession::intermediateSelfTestDevice(vqerr::Status* /*status*/) {
  VQ_SELFCAL_THROW(kDispatchUnit, vqapalerr_featureUnsupported);
}

int32_t SelfCalDispatchSession::selfCalibrate(const std::string& refClock) {
  companion_->selfCalibrate("");
  // The name is translated only after the companion has calibrated, so an unknown name throws with
  // the companion already done.
  return device_->selfCalibrate(deviceRefClock(refClock));
}

int32_t SelfCalDispatchSession::standaloneSelfCalibrate() {
  companion_->standaloneSelfCalibrate();
  return device_->standaloneSelfCalibrate();
}

int32_t SelfCalDispatchSession::ANLZ_SelfCalibrateRange(const std::string& refClock, int64_t steps, bool useIqRate,
                                                        double a, double b, double c, double d, double iqRate) {
  companion_->ANLZ_SelfCalibrateRange("", steps, useIqRate, a, b, c, d, iqRate);
  return device_->ANLZ_SelfCalibrateRange(deviceRefClock(refClock), steps, useIqRate, a, b, c, d, iqRate);
}

int32_t SelfCalDispatchSession::GENR_SelfCalibrateRange(const std::string& refClock, int64_t steps, bool useIqRate,
                                                        double a, double b, double c, double d, double iqRate) {
  companion_->GENR_SelfCalibrateRange("", steps, useIqRate, a, b, c, d, iqRate);
  return device_->GENR_SelfCalibrateRange(deviceRefClock(refClock), steps, useIqRate, a, b, c, d, iqRate);
}

}  // namespace selfcalhal
