/*
 * Implements each block's commands as a forwarding call on api_. The gain, offset and
 * frequency-shift blocks pass instance_ first; impairments, trigger and resampler pass no
 * instance. Kernel-layout output records are received through kernelOut, and input records are
 * converted with toKernel at the call, so the caller's record is only read. Every sendMessage
 * sends a fixed message number and drops the caller's argument byte. Only the resampler proxy
 * tests the status and its cached block type before each request, and it reads that type once,
 * when it is built.
 */
#include "dsp/DSPHALImpl/CommandControlProxies.h"

#include "proxies/iInterfaceProxy_digitalgain.h"
#include "proxies/iInterfaceProxy_digitaloffset.h"
#include "proxies/iInterfaceProxy_freqshift.h"
#include "proxies/iInterfaceProxy_impairments.h"
#include "proxies/iInterfaceProxy_iqDataTrigger.h"
#include "proxies/iInterfaceProxy_resampler.h"

namespace dsphal {

namespace {
// Message numbers that reach the kernel, whatever byte the caller gave.
constexpr uint32_t kMessage1 = 1;
constexpr uint32_t kMessage2 = 2;
// The trigger block's single message is number 0, whereas the other blocks use 1, and the gain
// block also uses 2.
constexpr uint32_t kPowerEdgeMessage = 0;
}  // namespace

// ---- digital gain

void DigitalGainCommandControlProxy::getFxpConfigs(rec::iqGain::FxpConfigs* configs, Status& status) {
  // kernelOut gives the lambda a record in the kernel's layout and brings its contents back into
  // configs; instance_ selects which gain block answers.
  kernelOut<sdihal::FxpTypePair>(configs, [&](sdihal::FxpTypePair* raw) { api_->getFxpConfigs(instance_, raw, status); });
}
void DigitalGainCommandControlProxy::deployGainSettings(const rec::iqGain::GainSettings* settings, Status& status) {
  // The settings are converted by value here, so a later change to the caller's record does not
  // affect what was deployed.
  api_->deployGainSettings(instance_, toKernel<sdihal::GainSettings>(*settings), status);
}
void DigitalGainCommandControlProxy::sendMessage1(Status& status, uint8_t /*argument*/) {
  // The argument byte is ignored: this instance always receives message 1.
  api_->sendMessage(instance_, kMessage1, status);
}
// The exported call maps host message 1 to sendMessage1 and host message 2 to this call.
void DigitalGainCommandControlProxy::sendMessage2(Status& status) { api_->sendMessage(instance_, kMessage2, status); }

// ---- digital offset

void DigitalOffsetCommandControlProxy::getFxpConfigs(rec::iqOffset::FxpConfigs* configs, Status& status) {
  // Same pattern as the gain block, with the offset block's instance.
  kernelOut<sdihal::FxpTypePair>(configs, [&](sdihal::FxpTypePair* raw) { api_->getFxpConfigs(instance_, raw, status); });
}
void DigitalOffsetCommandControlProxy::deployOffsetSettings(const rec::iqOffset::OffsetSettings* settings,
                                                            Status& status) {
  api_->deployOffsetSettings(instance_, toKernel<sdihal::OffsetSettings>(*settings), status);
}
void DigitalOffsetCommandControlProxy::sendMessage(Status& status, uint8_t /*argument*/) {
  api_->sendMessage(instance_, kMessage1, status);
}

// ---- frequency shift

void FreqShiftCommandControlProxy::getFrequencyShiftFxpConfig(FixedPoint::FxpType* type, Status& status) {
  // FxpType needs no layout conversion, so the caller's pointer goes straight to the kernel.
  api_->getFrequencyShiftFxpConfig(instance_, type, status);
}
void FreqShiftCommandControlProxy::getPhaseFxpConfig(FixedPoint::FxpType* type, Status& status) {
  api_->getPhaseFxpConfig(instance_, type, status);
}
void FreqShiftCommandControlProxy::deployFrequencyShift(const FixedPoint::FxpValue* value, Status& status) {
  // The value is copied out of *value at the call, so value must point to a valid value.
  api_->deployFrequencyShift(instance_, *value, status);
}
void FreqShiftCommandControlProxy::deployPhase(const FixedPoint::FxpValue* value, Status& status) {
  api_->deployPhase(instance_, *value, status);
}
void FreqShiftCommandControlProxy::sendMessage(Status& status, uint8_t /*argument*/) {
  api_->sendMessage(instance_, kMessage1, status);
}

// ---- IQ impairments (no instance)

void ImpairmentsCommandControlProxy::getFxpConfigs(rec::iqImpairments::FxpConfigs* configs, Status& status) {
  // The impairments sub-interface serves a single block, so no instance is passed.
  kernelOut<sdihal::ImpairmentsFxpTypes>(configs,
                                         [&](sdihal::ImpairmentsFxpTypes* raw) { api_->getFxpConfigs(raw, status); });
}
void ImpairmentsCommandControlProxy::deployImpairmentsSettings(
    const rec::iqImpairments::ImpairmentsSettings* settings, Status& status) {
  api_->deployImpairmentsSettings(toKernel<sdihal::ImpairmentsSettings>(*settings), status);
}
void ImpairmentsCommandControlProxy::sendMessage(Status& status, uint8_t /*argument*/) {
  api_->sendMessage(kMessage1, status);
}

// ---- IQ data trigger (no instance)

void IQDataTriggerCommandControlProxy::getPowerEdgeFxpConfigs(FixedPoint::FxpType* type, Status& status) {
  api_->getPowerEdgeFxpConfigs(type, status);
}
void IQDataTriggerCommandControlProxy::deployPowerEdgeSettings(const rec::iqDataTrigger::PowerEdgeSettings* settings,
                                                               Status& status) {
  api_->deployPowerEdgeSettings(toKernel<sdihal::PowerEdgeSettings>(*settings), status);
}
void IQDataTriggerCommandControlProxy::sendMessage(Status& status, uint8_t /*argument*/) {
  // Message 0 whatever the argument, matching the exported call, which accepts only 0.
  api_->sendMessage(kPowerEdgeMessage, status);
}

// ---- resampler (no instance)

ResamplerCommandControlProxy::ResamplerCommandControlProxy(std::shared_ptr<sdihal::iInterfaceProxy_resampler> api)
    : CommandProxy(std::move(api)) {
  // checked turns a failing status into a throw, so the proxy cannot be built without its type;
  // resamplerType_ is never read again afterward.
  checked([&](Status& status) { api_->getType(&resamplerType_, status); });
}

void ResamplerCommandControlProxy::getType(int32_t* type, Status& status) {
  // Answers from the cache without a request, so it works with type 0 as well; an earlier error or
  // a null type leaves *type untouched.
  if (!status.isError() && type != nullptr) {
    *type = resamplerType_;
  }
}
void ResamplerCommandControlProxy::getFractionalResampleRateFxpConfig(FixedPoint::FxpType* type, Status& status) {
  // When active is false (an earlier error or type 0), the call returns without a request, with
  // nothing written and the status unchanged.
  if (active(status)) api_->getFractionalResampleRateFxpConfig(type, status);
}
void ResamplerCommandControlProxy::getIntegerFactorSupportedRange(rec::resampler::IntegerFactorRange* range,
                                                                  Status& status) {
  if (!active(status)) return;
  // The range is cleared only once the request will go out; an inactive proxy returns before this
  // and leaves the caller's range as it was.
  if (range != nullptr) *range = rec::resampler::IntegerFactorRange{};
  kernelOut<sdihal::IntegerRange>(range, [&](sdihal::IntegerRange* raw) {
    api_->getIntegerFactorSupportedRange(raw, status);
  });
}
void ResamplerCommandControlProxy::getIntegerPowerSupportedRange(rec::resampler::IntegerPowerRange* range,
                                                                 Status& status) {
  if (!active(status)) return;
  if (range != nullptr) *range = rec::resampler::IntegerPowerRange{};
  kernelOut<sdihal::PowerRange>(range, [&](sdihal::PowerRange* raw) { api_->getIntegerPowerSupportedRange(raw, status); });
}
void ResamplerCommandControlProxy::getSupportedRatios(void* ratios, uint32_t capacity, uint32_t* count,
                                                      Status& status) {
  // ratios, capacity and count go to the kernel unchanged; the kernel fills the array and count
  // itself.
  if (active(status)) api_->getSupportedRatios(ratios, capacity, count, status);
}
void ResamplerCommandControlProxy::getFractionalInputSampleDelayFxpConfig(FixedPoint::FxpType* type,
                                                                          Status& status) {
  if (active(status)) api_->getFractionalInputSampleDelayFxpConfig(type, status);
}
void ResamplerCommandControlProxy::getResamplerDirection(int32_t* direction, Status& status) {
  if (active(status)) api_->getResamplerDirection(direction, status);
}
void ResamplerCommandControlProxy::deployFractionalResampleRate(const FixedPoint::FxpValue* rate, Status& status) {
  if (active(status)) api_->deployFractionalResampleRate(*rate, status);
}
void ResamplerCommandControlProxy::deployIntegerResampleFactor(uint64_t factor, Status& status) {
  if (active(status)) api_->deployIntegerResampleFactor(factor, status);
}
void ResamplerCommandControlProxy::deployIntegerPowerExponent(uint16_t exponent, Status& status) {
  if (active(status)) api_->deployIntegerPowerExponent(exponent, status);
}
void ResamplerCommandControlProxy::deployRationalResampleFactor(const rec::resampler::RationalFactor* factor,
                                                                Status& status) {
  // The rational factor is converted to the kernel's layout; a null factor would be dereferenced
  // here.
  if (active(status)) api_->deployRationalResampleFactor(toKernel<sdihal::RationalFactor>(*factor), status);
}
void ResamplerCommandControlProxy::deployFractionalInputSampleDelay(const FixedPoint::FxpValue* delay,
                                                                    Status& status) {
  if (active(status)) api_->deployFractionalInputSampleDelay(*delay, status);
}
void ResamplerCommandControlProxy::sendMessage(Status& status) {
  // This interface's sendMessage takes no argument byte; kMessage1 is cast to the kernel's signed
  // message type.
  if (active(status)) api_->sendMessage(static_cast<int32_t>(kMessage1), status);
}

}  // namespace dsphal
