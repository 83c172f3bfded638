/*
 * Turns synchronization readings from the hardware into a measurement in seconds, using one of
 * three computers chosen once at construction by the kind the hardware reports: time-to-digital,
 * pulse injection or pulse stretcher. Every hardware call goes through control_ inside
 * vqcall::checked, which supplies the platform status. configureKrel must run before
 * readKrelMeasurement, since it sets the divisor the read requires to be non-zero.
 * setConverterDelayInSeconds only stores a value for the pulse-injection path, and the remaining
 * operations forward straight to the control.
 */
#include "timing/KrelSyncHALImpl/KrelSyncSession.h"

#include <cmath>
#include <utility>
#include <vector>

#include "status/errors/KernelCalls.h"
#include "timing/KrelSyncErrors.h"
#include "timing/TimingSupport.h"
#include "timing/rfaalproxy/AALProxy.h"

namespace krelsynchal {

namespace {

using vqcall::checked;

// Names this class as the elaboration member of the errors raised here.
constexpr const char* kMember = "KrelSyncSession";

// The converter's defaults when the driver supplies no parameters.
constexpr uint64_t kDefaultMultiplier = 496;
constexpr uint64_t kDefaultDivisor = 135;
constexpr uint64_t kDefaultStartClockCycles = 4;
constexpr double kDefaultTimebaseRate = 4.0e7;
constexpr double kDefaultStartClockRate = 1.0e8;

// Pulse injection: the converter samples every 200 ps; its clock runs at 2.4 ns.
constexpr double kSampleInterval = 2.0e-10;
// Used only in the pulse-injection computation, together with kSampleInterval.
constexpr double kClockPeriod = 2.4e-9;

// Matches the values getMeasurementKind returns. The proxy's fallback 4 falls to the default
// branches.
enum Kind : uint32_t { kTimeToDigital = 0, kPulseInjection = 1, kPulseStretcher = 2 };

[[noreturn]] void softwareFault() { VQERR_THROW(vqapalerr_softwareFaultAPALInternalUseOnly); }

// Raises a software fault when the computer for the current kind was never built.
template <class Computer>
Computer& present(const std::unique_ptr<Computer>& computer) {
  if (computer == nullptr) {
    softwareFault();
  }
  return *computer;
}

}  // namespace

// The kind starts at 4, a value the switch rejects, until the hardware answers.
KrelSyncSession::KrelSyncSession(std::unique_ptr<KrelSyncControlInterface> control)
    : control_(std::move(control)), measurementKind_(4) {
  checked([&](tStatus& s) { measurementKind_ = control_->getMeasurementKind(s); });
  switch (measurementKind_) {
    case kTimeToDigital: {
      vqftdc::FTDCParameters parameters{};
      // The record declares its own size and version 1 before the driver fills it.
      parameters.size = sizeof parameters;
      parameters.version = 1;
      checked([&](tStatus& s) { control_->getFTDCParameters(&parameters, s); });
      ftdc_ = std::make_unique<vqftdc::FTDCMeasurementComputer>(parameters, kDefaultMultiplier, kDefaultDivisor,
                                                                kDefaultStartClockCycles, kDefaultTimebaseRate,
                                                                kDefaultStartClockRate);
      break;
    }
    case kPulseInjection:
      pulseInjection_ = std::make_unique<PulseInjectionMeasurementComputer>();
      break;
    case kPulseStretcher:
      pulseStretcher_ = std::make_unique<PulseStretcherMeasurementComputer>();
      break;
    default:
      // Any other kind throws, so a constructed session always has exactly one computer.
      softwareFault();
  }
}

KrelSyncSession::~KrelSyncSession() = default;

void KrelSyncSession::configureKrel(uint32_t countA, uint32_t countB) {
  checked([&](tStatus& s) { control_->configureKrel(countA, countB, s); });
  // Stored after the hardware call. For example, counts 3 and 5 give 8, and a time-to-digital read
  // then uses pulsePeriod / 8.
  krelDivisor_ = countA + countB;
}

void KrelSyncSession::configureTriggerSynchronization(uint64_t count, const uint32_t* values) {
  // A pointer is required only when there is something to send; a count of 0 sends nothing.
  if (count != 0) {
    vqcall::requirePointer(values);
  }
  // The request carries the low 32 bits of each index.
  for (uint64_t index = 0; index < count; ++index) {
    checked([&](tStatus& s) {
      control_->configureTriggerSynchronization(static_cast<uint32_t>(index), &values[index], s);
    });
  }
}

void KrelSyncSession::enableKrelMeasurement() {
  checked([&](tStatus& s) { control_->enableKrelMeasurement(s); });
}
void KrelSyncSession::disableKrelMeasurement() {
  checked([&](tStatus& s) { control_->disableKrelMeasurement(s); });
}
void KrelSyncSession::sendSyncPulse() {
  checked([&](tStatus& s) { control_->sendSyncPulse(s); });
}
void KrelSyncSession::applyMediumAdjustment(uint32_t value) {
  checked([&](tStatus& s) { control_->applyMediumAdjustment(value, s); });
}
void KrelSyncSession::applyCoarseAdjustment(uint32_t value1, uint32_t value2) {
  checked([&](tStatus& s) { control_->applyCoarseAdjustment(value1, value2, s); });
}

void KrelSyncSession::calibrateTDC() {
  // For the other kinds calibration does nothing.
  if (measurementKind_ == kPulseStretcher) {
    present(pulseStretcher_).calibrate(*control_);
  }
}

void KrelSyncSession::setConverterDelayInSeconds(double delay) {
  // Not validated; it takes effect at the next pulse-injection measurement.
  converterDelayInSeconds_ = delay;
}

void KrelSyncSession::readKrelMeasurement(uint32_t selector, double pulsePeriod, double* syncMeasurementInSeconds) {
  if (syncMeasurementInSeconds == nullptr) {
    VQ_KRELSYNC_RAISE(vqapalerr_invalidParameter, vqerr::vqapalerr_invalidParameter, kMember,
                      "syncMeasurementInSeconds is NULL");
  }
  // Checked before any hardware read, because the time-to-digital path divides by this divisor.
  if (krelDivisor_ == 0) {
    VQ_KRELSYNC_RAISE(vqapalerr_invalidParameter, vqerr::vqapalerr_invalidParameter, kMember,
                      "_krelDivisor is not greater than 0");
  }
  *syncMeasurementInSeconds = measure(selector, pulsePeriod);
}

double KrelSyncSession::measure(uint32_t selector, double pulsePeriod) {
  switch (measurementKind_) {
    case kTimeToDigital: {
      const auto& computer = present(ftdc_);
      FixedPoint::FxpValue start;
      FixedPoint::FxpValue stop;
      uint64_t coarseCount = 0;
      checked([&](tStatus& s) { control_->readFineTDCMeasurement(selector, &start, &stop, &coarseCount, s); });
      // The second-to-last argument is one divisor step. For example, pulsePeriod 1e-6 with
      // divisor 8 gives 1.25e-7.
      return computer.computeMeasurement(start, stop, coarseCount, pulsePeriod / krelDivisor_, pulsePeriod);
    }
    case kPulseInjection: {
      const auto& computer = present(pulseInjection_);
      uint32_t count = 0;
      checked([&](tStatus& s) { count = control_->getPulseInjectionSampleCount(s); });
      // A count of 0 is also what the proxy returns on failure, and it would leave no samples to
      // compute from.
      if (count == 0) {
        softwareFault();
      }
      // Sized to the reported count so the read fills exactly count entries.
      std::vector<int32_t> samples(count, 0);
      uint32_t first = 0;
      uint32_t second = 0;
      checked([&](tStatus& s) { control_->readPulseInjectionSamples(samples.data(), count, &first, &second, s); });
      return computer.computeMeasurement(rfaalproxy::AALProxy::instance(), samples, first, second,
                                         converterDelayInSeconds_, kSampleInterval, kClockPeriod, pulsePeriod);
    }
    case kPulseStretcher: {
      const auto& computer = present(pulseStretcher_);
      uint64_t a = 0;
      uint64_t b = 0;
      uint64_t c = 0;
      // The three raw counts go to the computer unchanged along with pulsePeriod.
      checked([&](tStatus& s) { control_->readPulseStretcherMeasurement(&a, &b, &c, s); });
      return computer.computeMeasurement(a, b, c, pulsePeriod);
    }
    default:
      // Unreachable after construction succeeds; it also ends the function without a return value.
      softwareFault();
  }
}

}  // namespace krelsynchal
