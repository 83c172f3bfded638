#include "selfcal/DeviceHALImpl/SelfCal8257Adaptor.h"

#include "status/errors/Exception.h"

namespace selfcalhal {

namespace {

constexpr uint32_t kOutputEnabled = 1250004;
constexpr int64_t kAnalyzerSkip = 16;
constexpr int64_t kGeneratorSkip = 1;

}  // namespace

SelfCal8257Adaptor::SelfCal8257Adaptor(vqGENRi::vqGENRInterface* driver) : driver_(driver) {}

void SelfCal8257Adaptor::intermediateSelfTestDevice(vqerr::Status* /*status*/) {
  VQERR_THROW(vqapalerr_featureUnsupported);
}

int32_t SelfCal8257Adaptor::selfCalibrate(const std::string& /*refClock*/) { return calibrate(0, 0); }

int32_t SelfCal8257Adaptor::standaloneSelfCalibrate() { return calibrate(0, 0); }

int32_t SelfCal8257Adaptor::ANLZ_SelfCalibrateRange(const std::string& /*refClock*/, int64_t steps,
                                                    bool /*useIqRate*/, double /*a*/, double /*b*/, double /*c*/,
                                                    double /*d*/, double /*iqRate*/) {
  return calibrate(steps, kAnalyzerSkip);
}

int32_t SelfCal8257Adaptor::GENR_SelfCalibrateRange(const std::string& /*refClock*/, int64_t steps,
                                                    bool /*useIqRate*/, double /*a*/, double /*b*/, double /*c*/,
                                                    double /*d*/, double /*iqRate*/) {
  return calibrate(steps, kGeneratorSkip);
}

// Through the driver session's interface, so that its list-mode policy
// decides what reaches the driver (before initiate the output setting is
// only noted, and the commit applies it).
int32_t SelfCal8257Adaptor::calibrate(int64_t steps, int64_t skipBit) {
  driver_->setAttributeViBoolean("", kOutputEnabled, false);
  driver_->commit();
  if ((steps & skipBit) == 0) {
    driver_->selfCal();
  }
  return 0;
}

}  // namespace selfcalhal
