#include "timing/vqftdc/FTDCMeasurementComputer.h"

#include <cmath>

#include "timing/KrelSyncErrors.h"

namespace vqftdc {

namespace {

constexpr const char* kMember = "FTDCMeasurementComputer";

// The converter's errors carry the component of the acquisition engine's code.
[[noreturn]] void refuse(const char* message) {
  krelsynchal::raiseAt(vqerr::vqapalerr_invalidParameter,
                       VQERR_LOCATION_OF(vqapalerr_invalidParameter, "internal_sdi_hal24u"), kMember, message);
}

// Only a rate or period at or below zero is refused: an infinite rate (a
// zero denominator) and a NaN pass and are computed with.
bool refused(double value) noexcept { return value <= 0.0; }

}  // namespace

FTDCMeasurementComputer::FTDCMeasurementComputer(const FTDCParameters& parameters, uint64_t defaultMultiplier,
                                                 uint64_t defaultDivisor, uint64_t defaultStartClockCycles,
                                                 double defaultTimebaseRate, double defaultStartClockRate)
    : mclkTimebaseRate_(defaultTimebaseRate), mclkMultiplier_(defaultMultiplier), mclkDivisor_(defaultDivisor) {
  uint64_t startClockCycles = defaultStartClockCycles;
  double startClockRate = defaultStartClockRate;
  if (parameters.valid != 0) {
    mclkMultiplier_ = parameters.mclkMultiplier;
    mclkDivisor_ = parameters.mclkDivisor;
    startClockCycles = parameters.startClockCycles;
    mclkTimebaseRate_ = static_cast<double>(parameters.mclkTimebaseRateNumerator) /
                        static_cast<double>(parameters.mclkTimebaseRateDenominator);
    startClockRate = static_cast<double>(parameters.startClockRateNumerator) /
                     static_cast<double>(parameters.startClockRateDenominator);
  }
  if (mclkDivisor_ == 0) refuse("mclkDivisor is 0");
  if (mclkMultiplier_ == 0) refuse("mclkMultiplier is 0");
  if (refused(mclkTimebaseRate_)) refuse("mclkTimebaseRate is not greater than 0.0");
  if (refused(startClockRate)) refuse("startClockRate is not greater than 0.0");
  mclkPeriod_ = static_cast<double>(mclkDivisor_) / (mclkTimebaseRate_ * static_cast<double>(mclkMultiplier_));
  startOffset_ = (static_cast<double>(startClockCycles) + 5.0) * (1.0 / startClockRate);
}

double FTDCMeasurementComputer::computeMeasurement(const FixedPoint::FxpValue& start,
                                                   const FixedPoint::FxpValue& stop, uint64_t coarseCount,
                                                   double stopClockPeriod, double stopPulsePeriod) const {
  if (refused(stopClockPeriod)) refuse("stop clock period is not greater than 0.0");
  if (refused(stopPulsePeriod)) refuse("stop pulse period is not greater than 0.0");
  const double s = FixedPoint::toDouble(start);
  const double p = FixedPoint::toDouble(stop);
  const double base =
      static_cast<double>(coarseCount) * stopClockPeriod + (mclkPeriod_ * s - (mclkPeriod_ * p - startOffset_));
  // The first of base - 2, -1, 0, +1 pulse periods that lies after the sync
  // event. A NaN base is the answer at once; a candidate that is NaN only
  // through the period (0 x an infinite one) does not lie after the event.
  if (std::isnan(base)) {
    return base;
  }
  for (int k = -2; k <= 1; ++k) {
    const double candidate = base + k * stopPulsePeriod;
    if (candidate > 0.0) {
      return candidate;
    }
  }
  return base + 2 * stopPulsePeriod;
}

}  // namespace vqftdc
