/*
 * Implements the two DSP blocks that are sessions of their own. The digital offset session either
 * owns a command proxy plus an iqOffset adapter over it, or, when built without arguments, holds
 * fixed types and a zero presence flag, so deploys and messages make no request. The equalizer
 * session calls its kernel proxy directly with its instance. It reads the coefficient and scalar
 * types once at construction and quantizes every host double into them before a deploy.
 */
#include "dsp/DSPHALImpl/DspSessions.h"

#include <vector>

#include "proxies/iInterfaceProxy_digitaloffset.h"
#include "proxies/iInterfaceProxy_equalizer.h"

namespace dsphal {

namespace {

// The equalizer's rounding: nearest, ties toward plus infinity; saturating
// (infinities give the type's limits, a value that is not a number bits 0).
constexpr int32_t kRoundHalfUp = 2;

FixedPoint::FxpValue quantized(FixedPoint::FxpType type, double value) {
  FixedPoint::FxpValue result;
  FixedPoint::quantize(type, &result, nullptr, kRoundHalfUp, value);
  return result;
}

}  // namespace

// ---- digital offset

DigitalOffsetSession::DigitalOffsetSession() noexcept {
  fxpConfigs_.types[0] = FixedPoint::makeFxpType(true, 18, 1);
  fxpConfigs_.types[1] = FixedPoint::makeFxpType(false, 0, 0);
}

// proxy_ is declared before control_, so the proxy exists when the adapter is built over
// proxy_.get().
DigitalOffsetSession::DigitalOffsetSession(std::shared_ptr<sdihal::iInterfaceProxy_digitaloffset> api,
                                           int32_t instance)
    : proxy_(std::make_unique<DigitalOffsetCommandControlProxy>(std::move(api), instance)),
      control_(std::make_unique<cc::iqOffset::HWControl>(proxy_.get())),
      hardwarePresent_(1) {
  control_->getFxpConfigs(&fxpConfigs_);
}

// The adapter holds a raw pointer into proxy_, so it is released first.
DigitalOffsetSession::~DigitalOffsetSession() { control_.reset(); }

cc::iqOffset::HWControl& DigitalOffsetSession::control() const {
  // control_ is null only after the no-argument constructor, and there hardwarePresent_ stays 0.
  // The guarded callers below therefore never reach this throw.
  if (control_ == nullptr) {
    VQERR_THROW(vqapalerr_resourceNotInitialized);
  }
  return *control_;
}

void DigitalOffsetSession::getFxpConfigs(rec::iqOffset::FxpConfigs* configs) { *configs = fxpConfigs_; }

void DigitalOffsetSession::getTraits(digitaloffsethal::Traits* traits) {
  traits->fxpConfigs = fxpConfigs_;
  traits->hardwarePresent = hardwarePresent_;
}

void DigitalOffsetSession::deployOffsetSettings(const rec::iqOffset::OffsetSettings* settings) {
  // Without the block, a deploy is accepted and dropped without any error.
  if (hardwarePresent_ != 0) {
    control().deployOffsetSettings(settings);
  }
}

void DigitalOffsetSession::sendMessage(uint8_t argument) {
  if (hardwarePresent_ != 0) {
    control().sendMessage(argument);
  }
}

// ---- equalizer

EqualizerSession::EqualizerSession(std::shared_ptr<sdihal::iInterfaceProxy_equalizer> api, int32_t instance)
    : api_(std::move(api)), instance_(instance) {
  checked([&](Status& status) { api_->getFxpConfigs(instance_, &coefficientFxpType_, &scalarFxpType_, status); });
}

void EqualizerSession::getTraits(equalizerhal::Traits* traits) {
  checked([&](Status& status) {
    kernelOut<sdihal::EqualizerTraits>(traits,
                                       [&](sdihal::EqualizerTraits* raw) { api_->getTraits(instance_, raw, status); });
  });
}

void EqualizerSession::deploySettings(const double* coefficients, uint32_t count, double scalar) {
  // A zero count is rejected before the pointer is checked.
  if (count == 0) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  requirePointer(coefficients);
  // The kernel reads the records from this array during the request.
  std::vector<FixedPoint::FxpValue> records(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Each coefficient is quantized independently into the one coefficient type.
    records[i] = quantized(coefficientFxpType_, coefficients[i]);
  }
  const FixedPoint::FxpValue scalarValue = quantized(scalarFxpType_, scalar);
  checked([&](Status& status) { api_->deploySettings(instance_, count, records.data(), scalarValue, status); });
}

void EqualizerSession::sendMessage(uint32_t message) {
  checked([&](Status& status) { api_->sendMessage(instance_, message, status); });
}

}  // namespace dsphal
