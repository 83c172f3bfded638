// Self-calibration of the transceiver together with the companion 8257 LO
// module: the companion calibrates first (with an empty reference clock),
// then the transceiver, with the caller's reference clock translated into
// the name the transceiver must use with the LO module in the chain.
#pragma once
#include <memory>
#include <string>

#include "selfcal/SelfCalHALImpl/SelfCalHALSession.h"

namespace selfcalhal {

class SelfCalDispatchSession final : public SelfCalHALInterface {
 public:
  // Takes both over; either missing is -52005 (both are destroyed then).
  SelfCalDispatchSession(std::unique_ptr<SelfCalHALInterface> device, std::unique_ptr<SelfCalHALInterface> companion);
  ~SelfCalDispatchSession() override;

  // Unsupported with the companion (-52002); neither side is called.
  void intermediateSelfTestDevice(vqerr::Status* status) override;
  // The companion calibrates first; an unknown reference clock is then
  // -52005 and the transceiver is not called.
  int32_t selfCalibrate(const std::string& refClock) override;
  int32_t standaloneSelfCalibrate() override;
  int32_t ANLZ_SelfCalibrateRange(const std::string& refClock, int64_t steps, bool useIqRate,
                                  double a, double b, double c, double d, double iqRate) override;
  int32_t GENR_SelfCalibrateRange(const std::string& refClock, int64_t steps, bool useIqRate,
                                  double a, double b, double c, double d, double iqRate) override;

  // The transceiver's name for the caller's reference clock (any letter
  // case); -52005 for a name it does not know.
  static const char* deviceRefClock(const std::string& refClock);

 private:
  std::unique_ptr<SelfCalHALInterface> device_;
  std::unique_ptr<SelfCalHALInterface> companion_;
};

}  // namespace selfcalhal
