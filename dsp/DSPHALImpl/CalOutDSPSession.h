// The calibration-output DSP of the generation path: a static I/Q value and
// its enable flag, staged here and sent to the kernel on message 1 (and once
// more, zeroed and disabled, when the session is torn down).
#pragma once
#include <cstdint>
#include <memory>

#include "dsp/DSPHALImpl/DspInterfaces.h"

namespace sdihal {
class iInterfaceProxy_caloutdsp;
}

namespace dsphal {

class CalOutDSPSession final : public caldsphal::CalOutDSPHALInterface {
 public:
  // Reads the traits; an FPGA image without the block is -52003.
  explicit CalOutDSPSession(std::shared_ptr<sdihal::iInterfaceProxy_caloutdsp> api);
  // Leaves the hardware with the static value zero and disabled; never fails.
  ~CalOutDSPSession() override;

  void getTraits(caldsphal::CalOutTraits* traits, bool refresh) override;
  // The value quantized to {signed, 16, 1}, nearest with ties toward plus
  // infinity, saturated: infinities give the type's limits, NaN bits 0.
  void setStaticIValue(double value) override;
  void setStaticQValue(double value) override;
  void setStaticIQEnable(bool enable) override;
  // 1: sends the staged record; 2: the kernel's second message; other: -52005.
  void sendMessage(int32_t message) override;

 private:
  void readTraits();

  std::shared_ptr<sdihal::iInterfaceProxy_caloutdsp> api_;
  caldsphal::CalOutStaticIQ staticIQ_{};
  caldsphal::CalOutTraits traits_{};
};

}  // namespace dsphal
