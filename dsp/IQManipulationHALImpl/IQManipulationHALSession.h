// The IQ manipulation block: IQ routing, IQ channel configuration and the
// scaling by two, each one kernel request with the session's instance (0 on
// an acquisition device, 1 otherwise). Values pass unchanged.
#pragma once
#include <cstdint>
#include <memory>

#include "dsp/DSPHALImpl/DspInterfaces.h"

namespace sdihal {
class iInterfaceProxy_iqmanip;
}

namespace iqmaniphal {

class IQManipulationHALSession final : public IQManipulationHALInterface {
 public:
  IQManipulationHALSession(std::shared_ptr<sdihal::iInterfaceProxy_iqmanip> api, int32_t instance) noexcept;

  void programIQRouting(int32_t first, int32_t second) override;
  void programIQChannelConfiguration(int32_t first, int32_t second) override;
  void programScaleDataByTwo(uint8_t flag) override;

 private:
  std::shared_ptr<sdihal::iInterfaceProxy_iqmanip> api_;
  int32_t instance_;
};

}  // namespace iqmaniphal
