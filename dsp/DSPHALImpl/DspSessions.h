// The objects the device session builds for the data-path DSP blocks.
//
// Holders (digital gain, frequency shift, IQ impairments, IQ data trigger,
// resampler) own the block's command proxy and the control adapter over it;
// the adapter is what the device session hands out. The digital offset and
// the equalizer are sessions of their own.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>

#include "dsp/DSPHALImpl/CommandControlProxies.h"
#include "dsp/DSPHALImpl/HWControl.h"

namespace sdihal {
class iInterfaceProxy_equalizer;
}

namespace dsphal {

template <class Proxy, class Control, class Interface>
class BlockHolder {
 public:
  BlockHolder(const BlockHolder&) = delete;
  BlockHolder& operator=(const BlockHolder&) = delete;

  Interface* getHWControl() const noexcept { return control_.get(); }

 protected:
  // The adapter reads the block's types while it is built: a kernel failure
  // there fails the whole build.
  template <class... Args>
  explicit BlockHolder(Args&&... args)
      : proxy_(std::make_unique<Proxy>(std::forward<Args>(args)...)), control_(std::make_unique<Control>(proxy_.get())) {}

 private:
  std::unique_ptr<Proxy> proxy_;
  std::unique_ptr<Control> control_;  // destroyed before the proxy it points to
};

class DigitalGainSession
    : public BlockHolder<DigitalGainCommandControlProxy, cc::iqGain::HWControl, rec::iqGain::HWControlInterface> {
 public:
  DigitalGainSession(std::shared_ptr<sdihal::iInterfaceProxy_digitalgain> api, int32_t instance)
      : BlockHolder(std::move(api), instance) {}
};

class FreqShiftSession : public BlockHolder<FreqShiftCommandControlProxy, cc::freqShift::HWControl,
                                            rec::freqShift::HWControlInterface> {
 public:
  FreqShiftSession(std::shared_ptr<sdihal::iInterfaceProxy_freqshift> api, int32_t instance)
      : BlockHolder(std::move(api), instance) {}
};

class ImpairmentsSession : public BlockHolder<ImpairmentsCommandControlProxy, cc::iqImpairments::HWControl,
                                              rec::iqImpairments::HWControlInterface> {
 public:
  explicit ImpairmentsSession(std::shared_ptr<sdihal::iInterfaceProxy_impairments> api)
      : BlockHolder(std::move(api)) {}
};

class IQDataTriggerSession : public BlockHolder<IQDataTriggerCommandControlProxy, cc::iqDataTrigger::HWControl,
                                                rec::iqDataTrigger::HWControlInterface> {
 public:
  explicit IQDataTriggerSession(std::shared_ptr<sdihal::iInterfaceProxy_iqDataTrigger> api)
      : BlockHolder(std::move(api)) {}
};

class ResamplerSession : public BlockHolder<ResamplerCommandControlProxy, cc::resampler::HWControl,
                                            rec::resampler::HWControlInterface> {
 public:
  explicit ResamplerSession(std::shared_ptr<sdihal::iInterfaceProxy_resampler> api) : BlockHolder(std::move(api)) {}
};

// The digital offset, with its block or without one: without, it reports the
// fixed types {signed, 18, 1} and {unsigned, 0, 0} and accepts deploys and
// messages without any request.
class DigitalOffsetSession final : public digitaloffsethal::HWControlInterface {
 public:
  // Without hardware.
  DigitalOffsetSession() noexcept;
  DigitalOffsetSession(std::shared_ptr<sdihal::iInterfaceProxy_digitaloffset> api, int32_t instance);
  ~DigitalOffsetSession() override;

  void getFxpConfigs(rec::iqOffset::FxpConfigs* configs) override;
  void deployOffsetSettings(const rec::iqOffset::OffsetSettings* settings) override;
  void sendMessage(uint8_t argument) override;
  void getTraits(digitaloffsethal::Traits* traits) override;

 private:
  // The adapter, or -52010 for a session marked present without one.
  cc::iqOffset::HWControl& control() const;

  std::unique_ptr<DigitalOffsetCommandControlProxy> proxy_;
  std::unique_ptr<cc::iqOffset::HWControl> control_;
  rec::iqOffset::FxpConfigs fxpConfigs_{};
  uint32_t hardwarePresent_ = 0;
};

// The equalizer: sends its own requests with its instance; quantizes the
// host's coefficients and scalar into the types the kernel reported.
class EqualizerSession final : public equalizerhal::EqualizerHALInterface {
 public:
  EqualizerSession(std::shared_ptr<sdihal::iInterfaceProxy_equalizer> api, int32_t instance);

  void getTraits(equalizerhal::Traits* traits) override;
  void deploySettings(const double* coefficients, uint32_t count, double scalar) override;
  void sendMessage(uint32_t message) override;

 private:
  std::shared_ptr<sdihal::iInterfaceProxy_equalizer> api_;
  int32_t instance_;
  FixedPoint::FxpType coefficientFxpType_{};
  FixedPoint::FxpType scalarFxpType_{};
};

}  // namespace dsphal
