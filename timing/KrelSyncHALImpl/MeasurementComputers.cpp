#include "timing/KrelSyncHALImpl/MeasurementComputers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "status/FixedPoint/FixedPoint.h"
#include "status/vqapal/tStatus.h"
#include "timing/KrelSyncHALImpl/KrelSyncControl.h"
#include "timing/KrelSyncErrors.h"
#include "timing/rfaalproxy/AALProxy.h"

namespace krelsynchal {

namespace {

// The injected pulses run at 50 MHz; the fitted tone may be 5 % off; the
// first 35 crossings are passed over before a missing edge counts.
constexpr double kPulseFrequency = 5.0e7;
constexpr double kFrequencyTolerance = 0.05;
constexpr uint64_t kCrossingsToSkip = 35;
constexpr double kInjectionOffset = 1.0e-8;

constexpr double kFineClockRate = 1.2e9;        // c counts these periods
constexpr double kCoarseClockRate = 1.0e8;      // a counts 10 ns
constexpr double kStretchClockRate = 1.5625e8;  // b counts 6.4 ns
constexpr uint32_t kSettingsPerValue = 200;
constexpr uint32_t kSettingValues = 7;
constexpr uint32_t kCalibrationCount = kSettingsPerValue * kSettingValues;
constexpr size_t kCoefficients = 7;

}  // namespace

double PulseInjectionMeasurementComputer::sampleValue(int32_t sample) {
  static const FixedPoint::FxpType type = FixedPoint::makeFxpType(true, 18, 1);
  // Only the low 18 bits are the sample; sign-extend them from bit 17 so that
  // the signed word reads as the 18-bit two's-complement value.
  constexpr uint64_t kSignBit = uint64_t{1} << 17;
  const uint64_t low = static_cast<uint32_t>(sample) & 0x3FFFFu;
  return FixedPoint::toDouble(FixedPoint::FxpValue((low ^ kSignBit) - kSignBit, type));
}

double PulseInjectionMeasurementComputer::computeMeasurement(const rfaalproxy::AALProxy& proxy,
                                                             const std::vector<int32_t>& samples, uint32_t first,
                                                             uint32_t second, double converterDelay,
                                                             double sampleInterval, double clockPeriod,
                                                             double pulsePeriod) const {
  std::vector<double> values(samples.size());
  std::transform(samples.begin(), samples.end(), values.begin(), &sampleValue);
  const double t = (static_cast<double>(samples.size()) - 1.0) * sampleInterval;
  const double frequency = kPulseFrequency;
  const double tolerance = kFrequencyTolerance;
  const uint64_t skip = kCrossingsToSkip;
  const double d = computeMissingEdgeTime(proxy, &sampleInterval, &frequency, &tolerance, &skip, values);
  return (t - d) + (first * clockPeriod + converterDelay) + (pulsePeriod - second * clockPeriod) - kInjectionOffset;
}

double PulseStretcherMeasurementComputer::computeMeasurement(uint64_t a, uint64_t b, uint64_t c,
                                                             double pulsePeriod) const {
  if (coefficients_.empty()) {
    VQ_KRELSYNC_RAISE(vqapalerr_softwareFaultAPALInternalUseOnly, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly,
                      "computeMeasurement", "No TDC calibration coefficients found.");
  }
  const double x = static_cast<double>(c) / kFineClockRate;
  double f = 0.0;
  double power = 1.0;
  for (double coefficient : coefficients_) {
    f += coefficient * power;
    power *= x;
  }
  return (static_cast<double>(a) / kCoarseClockRate - f) + (pulsePeriod - static_cast<double>(b) / kStretchClockRate);
}

void PulseStretcherMeasurementComputer::calibrate(KrelSyncControlInterface& control) {
  std::vector<uint8_t> settings(kCalibrationCount);
  for (uint32_t i = 0; i < kCalibrationCount; ++i) {
    settings[i] = static_cast<uint8_t>(i / kSettingsPerValue + 1);
  }
  std::vector<uint64_t> readings(kCalibrationCount, 0);
  {
    tStatus status;
    control.readTDCCalibrationData(settings.data(), readings.data(), kCalibrationCount, status);
    vqerr::throwIfFailed(status);
  }
  // Past the request only the coefficients' own seven places take memory,
  // and only the first time: the fit itself runs on fixed-size arrays.
  Seven averages{};
  Seven references{};
  for (uint32_t k = 0; k < kSettingValues; ++k) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < kSettingsPerValue; ++i) {
      sum += readings[k * kSettingsPerValue + i];
    }
    averages[k] = static_cast<double>(sum) / static_cast<double>(kSettingsPerValue) / kFineClockRate;
    references[k] = static_cast<double>(k + 1) / kStretchClockRate;
  }
  // Readings that do not determine the polynomial give non-finite
  // coefficients; they replace the old ones all the same.
  const Seven fitted = fitPolynomial(averages, references);
  coefficients_.assign(fitted.begin(), fitted.end());
}

PulseStretcherMeasurementComputer::Seven PulseStretcherMeasurementComputer::fitPolynomial(const Seven& x,
                                                                                         const Seven& y) {
  constexpr size_t rows = kSettingValues;
  constexpr size_t n = kCoefficients;
  std::array<Seven, rows> a{};
  Seven b = y;
  for (size_t i = 0; i < rows; ++i) {
    double power = 1.0;
    for (size_t j = 0; j < n; ++j) {
      a[i][j] = power;
      power *= x[i];
    }
  }
  // Upper-triangular by Givens rotations, each zeroing one element below
  // the diagonal, applied to the right-hand side as well.
  for (size_t j = 0; j < n && j < rows; ++j) {
    for (size_t i = j + 1; i < rows; ++i) {
      if (a[i][j] == 0.0) {
        continue;
      }
      const double p = a[j][j];
      const double q = a[i][j];
      const double larger = std::max(std::fabs(p), std::fabs(q));
      const double smaller = std::min(std::fabs(p), std::fabs(q));
      const double ratio = smaller / larger;
      const double r = larger * std::sqrt(1.0 + ratio * ratio);
      const double c = p / r;
      const double s = q / r;
      for (size_t k = j; k < n; ++k) {
        const double top = a[j][k];
        const double bottom = a[i][k];
        a[j][k] = c * top + s * bottom;
        a[i][k] = -s * top + c * bottom;
      }
      const double top = b[j];
      b[j] = c * top + s * b[i];
      b[i] = -s * top + c * b[i];
    }
  }
  Seven coefficients{};
  for (size_t j = n; j-- > 0;) {
    double sum = b[j];
    for (size_t k = j + 1; k < n; ++k) {
      sum -= a[j][k] * coefficients[k];
    }
    coefficients[j] = sum / a[j][j];
  }
  return coefficients;
}

}  // namespace krelsynchal
