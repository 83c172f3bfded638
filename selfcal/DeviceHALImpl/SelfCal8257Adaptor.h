// Self-calibration of the companion 8257 LO module through its generator
// driver: every calibrating operation turns the output off, commits and
// (unless its step mask skips it) runs the driver's self-calibration.
#pragma once
#include <cstdint>

#include "rfconfig/vqGENRSession/vqGENRSession.h"
#include "selfcal/SelfCalHALImpl/SelfCalHALSession.h"

namespace selfcalhal {

class SelfCal8257Adaptor final : public SelfCalHALInterface {
 public:
  // The driver session belongs to the device session, which outlives this.
  explicit SelfCal8257Adaptor(vqGENRi::vqGENRInterface* driver);

  // Unsupported (-52002).
  void intermediateSelfTestDevice(vqerr::Status* status) override;
  // Never skipped; the reference clock is not used.
  int32_t selfCalibrate(const std::string& refClock) override;
  int32_t standaloneSelfCalibrate() override;
  // Skipped when bit 4 (value 16) of the step mask is set.
  int32_t ANLZ_SelfCalibrateRange(const std::string& refClock, int64_t steps, bool useIqRate,
                                  double a, double b, double c, double d, double iqRate) override;
  // Skipped when bit 0 (value 1) of the step mask is set.
  int32_t GENR_SelfCalibrateRange(const std::string& refClock, int64_t steps, bool useIqRate,
                                  double a, double b, double c, double d, double iqRate) override;

 private:
  int32_t calibrate(int64_t steps, int64_t skipBit);

  vqGENRi::vqGENRInterface* driver_;
};

}  // namespace selfcalhal
