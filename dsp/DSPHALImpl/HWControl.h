// The control adapters of the data-path DSP blocks: each implements its
// block's host-facing interface over the block's command-control interface.
// An adapter reads the block's fixed-point types once, when it is built, and
// answers later requests for them from its copy (the frequency shift asks the
// kernel every time); every other operation is forwarded unchanged with a
// fresh platform status, whose error is thrown as a status exception.
//
// The adapter does not own the command-control object; its holder owns both
// and destroys the adapter first.
#pragma once
#include <cstdint>
#include <utility>

#include "dsp/DSPHALImpl/DspInterfaces.h"
#include "dsp/DSPHALImpl/DspSupport.h"

namespace vqdspcontrol::v1 {

namespace rec = vqdspcontrol_interfaces::v1;

// Base of every block adapter. It keeps a non-owning pointer to the command-control object and
// turns each host call into exactly one command-control call made under checked.
template <class Interface, class Control>
class Adapter : public Interface {
 public:
  explicit Adapter(Control* control) noexcept : control_(control) {}

 protected:
  // One command-control call whose status comes last.
  template <class... Params, class... Args>
  void forward(void (Control::*operation)(Params...), Args&&... args) {
    // Params is deduced from the member pointer and Args from the call, so each argument need only
    // convert to its parameter. The status is appended last.
    dsphal::checked([&](Status& status) { (control_->*operation)(std::forward<Args>(args)..., status); });
  }
  // One message call: the status comes first, then the byte.
  void message(void (Control::*operation)(Status&, uint8_t), uint8_t argument) {
    // Needed because the message operations take the status before the byte, an order that forward
    // cannot produce.
    dsphal::checked([&](Status& status) { (control_->*operation)(status, argument); });
  }

  // Not owned; the pointer must stay valid for the adapter's whole life.
  Control* control_;
};

// An adapter that reads one record of types when it is built.
template <class Interface, class Control, class Types>
class CachingAdapter : public Adapter<Interface, Control> {
 public:
  // read is the block's type query. It runs inside the constructor, so a kernel failure throws out
  // of construction and no adapter exists without its types.
  CachingAdapter(Control* control, void (Control::*read)(Types*, Status&)) : Adapter<Interface, Control>(control) {
    this->forward(read, &types_);
  }

 protected:
  // types_ is value-initialized before the constructor body runs the read, so it starts zeroed
  // when the kernel is called.
  Types types_{};
};

namespace iqGain {
// sendMessage2 has only a status parameter, so it uses forward, while sendMessage1 uses message.
class HWControl final : public CachingAdapter<rec::iqGain::HWControlInterface, CommandControlInterface,
                                              rec::iqGain::FxpConfigs> {
 public:
  explicit HWControl(CommandControlInterface* control)
      : CachingAdapter(control, &CommandControlInterface::getFxpConfigs) {}
  // Copies the record read at construction; no request is made.
  void getFxpConfigs(rec::iqGain::FxpConfigs* configs) override { *configs = types_; }
  void deployGainSettings(const rec::iqGain::GainSettings* settings) override {
    forward(&CommandControlInterface::deployGainSettings, settings);
  }
  void sendMessage1(uint8_t argument) override { message(&CommandControlInterface::sendMessage1, argument); }
  void sendMessage2() override { forward(&CommandControlInterface::sendMessage2); }
};
}  // namespace iqGain

namespace iqOffset {
class HWControl final : public CachingAdapter<rec::iqOffset::HWControlInterface, CommandControlInterface,
                                              rec::iqOffset::FxpConfigs> {
 public:
  explicit HWControl(CommandControlInterface* control)
      : CachingAdapter(control, &CommandControlInterface::getFxpConfigs) {}
  void getFxpConfigs(rec::iqOffset::FxpConfigs* configs) override { *configs = types_; }
  void deployOffsetSettings(const rec::iqOffset::OffsetSettings* settings) override {
    forward(&CommandControlInterface::deployOffsetSettings, settings);
  }
  void sendMessage(uint8_t argument) override { message(&CommandControlInterface::sendMessage, argument); }
};
}  // namespace iqOffset

namespace freqShift {
// Uses plain Adapter and inherits its noexcept constructor, so building it makes no kernel
// request.
class HWControl final : public Adapter<rec::freqShift::HWControlInterface, CommandControlInterface> {
 public:
  using Adapter::Adapter;
  void getFrequencyShiftFxpConfig(FixedPoint::FxpType* type) override {
    forward(&CommandControlInterface::getFrequencyShiftFxpConfig, type);
  }
  void getPhaseFxpConfig(FixedPoint::FxpType* type) override {
    forward(&CommandControlInterface::getPhaseFxpConfig, type);
  }
  void deployFrequencyShift(const FixedPoint::FxpValue* value) override {
    forward(&CommandControlInterface::deployFrequencyShift, value);
  }
  void deployPhase(const FixedPoint::FxpValue* value) override {
    forward(&CommandControlInterface::deployPhase, value);
  }
  void sendMessage(uint8_t argument) override { message(&CommandControlInterface::sendMessage, argument); }
};
}  // namespace freqShift

namespace iqImpairments {
class HWControl final : public CachingAdapter<rec::iqImpairments::HWControlInterface, CommandControlInterface,
                                              rec::iqImpairments::FxpConfigs> {
 public:
  explicit HWControl(CommandControlInterface* control)
      : CachingAdapter(control, &CommandControlInterface::getFxpConfigs) {}
  void getFxpConfigs(rec::iqImpairments::FxpConfigs* configs) override { *configs = types_; }
  void deployImpairmentsSettings(const rec::iqImpairments::ImpairmentsSettings* settings) override {
    forward(&CommandControlInterface::deployImpairmentsSettings, settings);
  }
  void sendMessage(uint8_t argument) override { message(&CommandControlInterface::sendMessage, argument); }
};
}  // namespace iqImpairments

namespace iqDataTrigger {
// Caches a single FxpType rather than a record: the Types parameter is whatever the read fills.
class HWControl final : public CachingAdapter<rec::iqDataTrigger::HWControlInterface, CommandControlInterface,
                                              FixedPoint::FxpType> {
 public:
  explicit HWControl(CommandControlInterface* control)
      : CachingAdapter(control, &CommandControlInterface::getPowerEdgeFxpConfigs) {}
  void getPowerEdgeFxpConfigs(FixedPoint::FxpType* type) override { *type = types_; }
  void deployPowerEdgeSettings(const rec::iqDataTrigger::PowerEdgeSettings* settings) override {
    forward(&CommandControlInterface::deployPowerEdgeSettings, settings);
  }
  void sendMessage(uint8_t argument) override { message(&CommandControlInterface::sendMessage, argument); }
};
}  // namespace iqDataTrigger

namespace resampler {
// Caches nothing; the message byte is not passed on.
class HWControl final : public Adapter<rec::resampler::HWControlInterface, CommandControlInterface> {
 public:
  using Adapter::Adapter;
  // Each getter here is a fresh kernel request; nothing is kept between calls.
  void getType(int32_t* type) override { forward(&CommandControlInterface::getType, type); }
  void getFractionalResampleRateFxpConfig(FixedPoint::FxpType* type) override {
    forward(&CommandControlInterface::getFractionalResampleRateFxpConfig, type);
  }
  void getIntegerFactorSupportedRange(rec::resampler::IntegerFactorRange* range) override {
    forward(&CommandControlInterface::getIntegerFactorSupportedRange, range);
  }
  void getIntegerPowerSupportedRange(rec::resampler::IntegerPowerRange* range) override {
    forward(&CommandControlInterface::getIntegerPowerSupportedRange, range);
  }
  void getSupportedRatios(void* ratios, uint32_t capacity, uint32_t* count) override {
    forward(&CommandControlInterface::getSupportedRatios, ratios, capacity, count);
  }
  void getFractionalInputSampleDelayFxpConfig(FixedPoint::FxpType* type) override {
    forward(&CommandControlInterface::getFractionalInputSampleDelayFxpConfig, type);
  }
  void getResamplerDirection(int32_t* direction) override {
    forward(&CommandControlInterface::getResamplerDirection, direction);
  }
  void deployFractionalResampleRate(const FixedPoint::FxpValue* rate) override {
    forward(&CommandControlInterface::deployFractionalResampleRate, rate);
  }
  void deployIntegerResampleFactor(uint64_t factor) override {
    forward(&CommandControlInterface::deployIntegerResampleFactor, factor);
  }
  void deployIntegerPowerExponent(uint16_t exponent) override {
    forward(&CommandControlInterface::deployIntegerPowerExponent, exponent);
  }
  void deployRationalResampleFactor(const rec::resampler::RationalFactor* factor) override {
    forward(&CommandControlInterface::deployRationalResampleFactor, factor);
  }
  void deployFractionalInputSampleDelay(const FixedPoint::FxpValue* delay) override {
    forward(&CommandControlInterface::deployFractionalInputSampleDelay, delay);
  }
  // The command-control sendMessage takes only a status, so forward is used and the host's byte
  // goes nowhere.
  void sendMessage(uint8_t /*argument*/) override { forward(&CommandControlInterface::sendMessage); }
};
}  // namespace resampler

}  // namespace vqdspcontrol::v1
