// The skew computations of the pulse-injection and pulse-stretcher
// measurement kinds (the time-to-digital kind is vqftdc's).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace rfaalproxy {
class AALProxy;
}

namespace krelsynchal {

class KrelSyncControlInterface;

class PulseInjectionMeasurementComputer {
 public:
  // Samples: the low 18 bits of each are a signed fraction (1 integer bit).
  double computeMeasurement(const rfaalproxy::AALProxy& proxy, const std::vector<int32_t>& samples, uint32_t first,
                            uint32_t second, double converterDelay, double sampleInterval, double clockPeriod,
                            double pulsePeriod) const;
  static double sampleValue(int32_t sample);
};

class PulseStretcherMeasurementComputer {
 public:
  virtual ~PulseStretcherMeasurementComputer() = default;

  // a counts 10 ns periods, b 6.4 ns periods, c 1.2 GHz fine periods that
  // the calibration polynomial corrects.
  double computeMeasurement(uint64_t a, uint64_t b, uint64_t c, double pulsePeriod) const;
  // Measures every fine setting through the control and fits the polynomial;
  // a failure leaves the coefficients as they were.
  void calibrate(KrelSyncControlInterface& control);

  const std::vector<double>& coefficients() const noexcept { return coefficients_; }

  // Seven points, or the seven coefficients c0..c6 of a polynomial.
  using Seven = std::array<double, 7>;

  // The degree-6 least-squares polynomial through the points (Givens rotations).
  static Seven fitPolynomial(const Seven& x, const Seven& y);

 private:
  std::vector<double> coefficients_;
};

}  // namespace krelsynchal
