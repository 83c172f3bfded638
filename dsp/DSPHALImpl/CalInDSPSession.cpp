#include "dsp/DSPHALImpl/CalInDSPSession.h"

#include <algorithm>
#include <vector>

#include "dsp/DSPHALImpl/DspSupport.h"
#include "proxies/iInterfaceProxy_calindsp.h"

namespace dsphal {

namespace {

constexpr size_t kFifoDepth = 200000;
constexpr uint32_t kDrainTimeoutMs = 30000;
constexpr uint32_t kMaxTones = 8;
constexpr uint32_t kMaxAverages = 255;
constexpr uint32_t kMaxCycles = 65535;
constexpr const char* kSettings = "CalInDSPSession::setMeasurementSettings";
constexpr const char* kRaw = "CalInDSPSession::readRawIQData";

// The tone's raw bits: the frequency negated, quantized to the tone format
// (a frequency that is not a number gives bits 0, infinities saturate).
uint64_t toneWord(FixedPoint::FxpType type, double frequency) {
  FixedPoint::FxpValue value;
  FixedPoint::quantizeDefault(type, &value, -frequency);
  return value.bits;
}

// Sample lanes are a divisor: settings are not computed over traits without
// them (a session is still built on such traits).
void requireLanes(const caldsphal::CalInTraits& traits) {
  if (traits.samplesPerCycle == 0) {
    VQ_CALIN_FAIL(vqapalerr_softwareFaultAPALInternalUseOnly, "CalInDSPSession::getTraits",
                  "samplesPerCycle must be greater than 0");
  }
}

// The samples a raw capture of the given FIFO format writes into each of the
// I and Q buffers.
int64_t rawSampleCount(uint32_t fifoFormat, const caldsphal::CalInSettingsRecord& settings,
                       const caldsphal::CalInTraits& traits) {
  return fifoFormat == 0 ? int64_t{settings.cycles} * traits.samplesPerCycle : int64_t{settings.acquisitionLength};
}

}  // namespace

CalInDSPSession::CalInDSPSession(std::shared_ptr<sdihal::iInterfaceProxy_calindsp> api,
                                 std::unique_ptr<vqisl::Fifo<long>> fifo)
    : fifo_(std::move(fifo)), api_(std::move(api)) {
  traits_.toneFrequencyFormat = FixedPoint::FxpType{};
  traits_.dataFormat = FixedPoint::FxpType{};
  readTraits();
  switch (traits_.fifoFormat) {
    case 0:
      processor_ = std::make_unique<caldsphal::CalInFIFOProcessorV1>(*fifo_);
      break;
    case 1:
      processor_ = std::make_unique<caldsphal::CalInFIFOProcessorV2>(*fifo_, *api_);
      break;
    default:
      VQ_CALIN_FAIL(vqapalerr_featureUnsupported, "CalInDSPSession::CalInDSPSession", "Bad FIFO format");
  }
  settings_.toneWords[0] = toneWord(traits_.toneFrequencyFormat, 0.0);
  settings_.numberOfTones = 1;
  settings_.numberOfAverages = 1;
  settings_.flag = 0;
  settings_.cycles = 1;
}

CalInDSPSession::~CalInDSPSession() {
  if (!fifoStarted_) {
    return;
  }
  try {
    clearErrors();
    nVQAPALS100::tStatus status;
    fifo_->stop(status);
  } catch (...) {
    // Teardown reports nothing.
  }
}

void CalInDSPSession::readTraits() {
  checked([&](nVQAPALS100::tStatus& status) {
    kernelOut<sdihal::CalInTraits>(&traits_, [&](sdihal::CalInTraits* raw) { api_->getTraits(raw, status); });
  });
}

void CalInDSPSession::getTraits(caldsphal::CalInTraits* traits, bool refresh) {
  requirePointer(traits);
  if (refresh) {
    // The answer replaces the traits also when the kernel reports an error.
    readTraits();
  }
  *traits = traits_;
}

void CalInDSPSession::setMeasurementSettings(const caldsphal::CalInMeasurementSettings* settings) {
  requirePointer(settings);
  const uint32_t length = settings->acquisitionLength;
  const uint32_t lanes = traits_.samplesPerCycle;
  // Traits without sample lanes are refused only where the lanes divide.
  const bool tooLarge = traits_.limitByMaxAcquisitionLength != 0
                            ? length > traits_.maxAcquisitionLength
                            : (requireLanes(traits_), length / lanes > kMaxCycles);
  if (tooLarge) {
    VQ_CALIN_FAIL(vqapalerr_invalidParameter, kSettings, "acquisitionLength is too large");
  }
  if (length == 0) {
    VQ_CALIN_FAIL(vqapalerr_invalidParameter, kSettings, "acquisitionLength must be greater than 0");
  }
  requireLanes(traits_);
  if (length % lanes != 0) {
    VQ_CALIN_FAIL(vqapalerr_invalidParameter, kSettings, "acquisitionLength is not divisible by the samplesPerCycle");
  }
  if (settings->numberOfAverages > kMaxAverages) {
    VQ_CALIN_FAIL(vqapalerr_invalidParameter, kSettings, "numberOfAverages is too large");
  }
  if (settings->numberOfAverages == 0) {
    VQ_CALIN_FAIL(vqapalerr_invalidParameter, kSettings, "numberOfAverages must be greater than 0");
  }
  const uint32_t tones = settings->numberOfTones;
  if (tones == 0 || tones > traits_.maxNumberOfTones || tones > kMaxTones) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  requirePointer(settings->toneFrequencies);
  // Every tone is converted before the record changes: a refused tone leaves it whole.
  uint64_t words[kMaxTones];
  for (uint32_t i = 0; i < tones; ++i) {
    words[i] = toneWord(traits_.toneFrequencyFormat, settings->toneFrequencies[i]);
  }
  std::copy(words, words + tones, settings_.toneWords);
  settings_.numberOfTones = static_cast<uint8_t>(tones);
  settings_.cycles = static_cast<uint16_t>(length / lanes);
  settings_.acquisitionLength = length;
  settings_.numberOfAverages = static_cast<uint8_t>(settings->numberOfAverages);
  pendingSummaryIgnoresCondition1_ = settings->summaryIgnoresCondition1;
}

void CalInDSPSession::commit() {
  checked([&](nVQAPALS100::tStatus& status) {
    api_->commitMeasurementSettings(toKernel<sdihal::CalInMessage>(settings_), status);
  });
}

void CalInDSPSession::enableRawIQ(uint8_t flag) {
  checked([&](nVQAPALS100::tStatus& status) { api_->enableRawIQCapture(flag, status); });
}

void CalInDSPSession::startCapture() {
  checked([&](nVQAPALS100::tStatus& status) { api_->startCapture(status); });
}

void CalInDSPSession::sendMessage(int32_t message) {
  switch (message) {
    case 1:
      ensureFifoStarted();
      commit();
      committedSummaryIgnoresCondition1_ = pendingSummaryIgnoresCondition1_;
      committedNumberOfAverages_ = settings_.numberOfAverages;
      return;
    case 2:
      checked([&](nVQAPALS100::tStatus& status) { api_->sendMessage2(status); });
      return;
    default:
      refuseMessage("CalInDSPSession::sendMessage");
  }
}

void CalInDSPSession::ensureFifoStarted() {
  if (fifoStarted_) {
    return;
  }
  checked([&](nVQAPALS100::tStatus& status) {
    size_t actualDepth = 0;
    fifo_->configure(kFifoDepth, &actualDepth, status);
    fifo_->restart(status);
  });
  fifoStarted_ = true;
}

void CalInDSPSession::drainFifo() {
  size_t held = 0;
  checked([&](nVQAPALS100::tStatus& status) { fifo_->read(nullptr, 0, 0, &held, status); });
  if (held != 0) {
    std::vector<long> scratch(held);
    size_t remaining = 0;
    checked([&](nVQAPALS100::tStatus& status) {
      fifo_->read(scratch.data(), held, kDrainTimeoutMs, &remaining, status);
    });
  }
}

void CalInDSPSession::readMeasurements(caldsphal::EQMeasurements* measurements, caldsphal::CalInErrors* errors) {
  // The records are refused where they are first used: the measurements by
  // the averager, the error record by the error report.
  if (traits_.rawIQSupported != 0) {
    enableRawIQ(0);
  }
  ensureFifoStarted();
  drainFifo();
  startCapture();
  uint64_t accumulator = 0;
  processor_->readMeasurements(settings_, traits_, measurements, &accumulator);
  processor_->reportErrors(accumulator, committedSummaryIgnoresCondition1_, errors);
}

void CalInDSPSession::readRawIQData(double* iData, double* qData, int32_t size, caldsphal::CalInErrors* errors) {
  // The error record is refused where the error report first writes it.
  if (rawSampleCount(traits_.fifoFormat, settings_, traits_) > size) {
    VQ_CALIN_FAIL(vqapalerr_invalidParameter, kRaw, "I and Q data buffers are too small");
  }
  if (traits_.rawIQSupported == 0) {
    VQ_CALIN_FAIL(vqapalerr_featureUnsupported, kRaw, "the FPGA image does not support reading raw iq data");
  }
  ensureFifoStarted();
  // The capture takes one average; a capture that fails part-way leaves the
  // record with that one average, as the hardware may now hold it.
  try {
    settings_.numberOfAverages = 1;
    commit();
    drainFifo();
    enableRawIQ(1);
    startCapture();
    uint64_t accumulator = 0;
    // The processor writes the samples of the format it decodes, which a
    // traits refresh may have made more than counted above: it refuses
    // them where they would not fit.
    processor_->readRawIQData(settings_, traits_, iData, qData, static_cast<uint64_t>(std::max(size, 0)), &accumulator);
    processor_->reportErrors(accumulator, committedSummaryIgnoresCondition1_, errors);
    enableRawIQ(0);
    // Before any commit there is no committed count: the constructed 1 is restored.
    settings_.numberOfAverages = committedNumberOfAverages_ != 0 ? committedNumberOfAverages_ : 1;
    commit();
  } catch (...) {
    settings_.numberOfAverages = 1;
    throw;
  }
}

void CalInDSPSession::clearErrors() {
  ensureFifoStarted();
  checked([&](nVQAPALS100::tStatus& status) { api_->clearErrors(status); });
  drainFifo();
}

void CalInDSPSession::reUseCapturedData(bool reUse) {
  checked([&](nVQAPALS100::tStatus& status) { api_->reUseCapturedData(reUse ? 1 : 0, status); });
}

}  // namespace dsphal
