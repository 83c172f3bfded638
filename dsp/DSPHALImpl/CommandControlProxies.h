// The command proxies of the data-path DSP blocks: each implements its
// block's command-control interface by one kernel request per operation on
// the block's sub-interface of the transceiver's kernel proxy, adding the
// block's instance number where the block has one. Proxies never throw: they
// report through the caller's status, and do nothing over an error already
// there.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>

#include "dsp/DSPHALImpl/DspInterfaces.h"
#include "dsp/DSPHALImpl/DspSupport.h"

namespace sdihal {
class iInterfaceProxy_digitalgain;
class iInterfaceProxy_digitaloffset;
class iInterfaceProxy_freqshift;
class iInterfaceProxy_impairments;
class iInterfaceProxy_iqDataTrigger;
class iInterfaceProxy_resampler;
}  // namespace sdihal

namespace dsphal {

namespace cc = vqdspcontrol::v1;
namespace rec = vqdspcontrol_interfaces::v1;
using Status = nVQAPALS100::tStatus;

// What every proxy holds: the shared sub-interface and the block's instance
// (0 and unused for the blocks without one).
template <class Interface, class SubApi>
class CommandProxy : public Interface {
 public:
  explicit CommandProxy(std::shared_ptr<SubApi> api, int32_t instance = 0) noexcept
      : api_(std::move(api)), instance_(instance) {}
  void reservedCommand(Status& status) override { answerUnsupported(status); }

 protected:
  std::shared_ptr<SubApi> api_;
  int32_t instance_;
};

class DigitalGainCommandControlProxy final
    : public CommandProxy<cc::iqGain::CommandControlInterface, sdihal::iInterfaceProxy_digitalgain> {
 public:
  using CommandProxy::CommandProxy;
  void getFxpConfigs(rec::iqGain::FxpConfigs* configs, Status& status) override;
  void deployGainSettings(const rec::iqGain::GainSettings* settings, Status& status) override;
  void sendMessage1(Status& status, uint8_t argument) override;
  void sendMessage2(Status& status) override;
};

class DigitalOffsetCommandControlProxy final
    : public CommandProxy<cc::iqOffset::CommandControlInterface, sdihal::iInterfaceProxy_digitaloffset> {
 public:
  using CommandProxy::CommandProxy;
  void getFxpConfigs(rec::iqOffset::FxpConfigs* configs, Status& status) override;
  void deployOffsetSettings(const rec::iqOffset::OffsetSettings* settings, Status& status) override;
  void sendMessage(Status& status, uint8_t argument) override;
};

class FreqShiftCommandControlProxy final
    : public CommandProxy<cc::freqShift::CommandControlInterface, sdihal::iInterfaceProxy_freqshift> {
 public:
  using CommandProxy::CommandProxy;
  void getFrequencyShiftFxpConfig(FixedPoint::FxpType* type, Status& status) override;
  void getPhaseFxpConfig(FixedPoint::FxpType* type, Status& status) override;
  void deployFrequencyShift(const FixedPoint::FxpValue* value, Status& status) override;
  void deployPhase(const FixedPoint::FxpValue* value, Status& status) override;
  void sendMessage(Status& status, uint8_t argument) override;
};

class ImpairmentsCommandControlProxy final
    : public CommandProxy<cc::iqImpairments::CommandControlInterface, sdihal::iInterfaceProxy_impairments> {
 public:
  using CommandProxy::CommandProxy;
  void getFxpConfigs(rec::iqImpairments::FxpConfigs* configs, Status& status) override;
  void deployImpairmentsSettings(const rec::iqImpairments::ImpairmentsSettings* settings, Status& status) override;
  void sendMessage(Status& status, uint8_t argument) override;
};

class IQDataTriggerCommandControlProxy final
    : public CommandProxy<cc::iqDataTrigger::CommandControlInterface, sdihal::iInterfaceProxy_iqDataTrigger> {
 public:
  using CommandProxy::CommandProxy;
  void getPowerEdgeFxpConfigs(FixedPoint::FxpType* type, Status& status) override;
  void deployPowerEdgeSettings(const rec::iqDataTrigger::PowerEdgeSettings* settings, Status& status) override;
  void sendMessage(Status& status, uint8_t argument) override;
};

// Reads the block's type when it is built (a failure is thrown); with type 0
// every command but getType succeeds without a request.
class ResamplerCommandControlProxy final
    : public CommandProxy<cc::resampler::CommandControlInterface, sdihal::iInterfaceProxy_resampler> {
 public:
  explicit ResamplerCommandControlProxy(std::shared_ptr<sdihal::iInterfaceProxy_resampler> api);
  void getType(int32_t* type, Status& status) override;
  void getFractionalResampleRateFxpConfig(FixedPoint::FxpType* type, Status& status) override;
  void getIntegerFactorSupportedRange(rec::resampler::IntegerFactorRange* range, Status& status) override;
  void getIntegerPowerSupportedRange(rec::resampler::IntegerPowerRange* range, Status& status) override;
  void getSupportedRatios(void* ratios, uint32_t capacity, uint32_t* count, Status& status) override;
  void getFractionalInputSampleDelayFxpConfig(FixedPoint::FxpType* type, Status& status) override;
  void getResamplerDirection(int32_t* direction, Status& status) override;
  void deployFractionalResampleRate(const FixedPoint::FxpValue* rate, Status& status) override;
  void deployIntegerResampleFactor(uint64_t factor, Status& status) override;
  void deployIntegerPowerExponent(uint16_t exponent, Status& status) override;
  void deployRationalResampleFactor(const rec::resampler::RationalFactor* factor, Status& status) override;
  void deployFractionalInputSampleDelay(const FixedPoint::FxpValue* delay, Status& status) override;
  void sendMessage(Status& status) override;

 private:
  // Whether a command goes to the kernel: no error yet and a resampler present.
  bool active(const Status& status) const noexcept { return !status.isError() && resamplerType_ != 0; }

  int32_t resamplerType_ = 0;
};

}  // namespace dsphal
