// The analysis library stand-in's numerics against closed forms, the
// library's proxy of it, the missing-edge search, and the measurement
// computers' arithmetic and refusals.
#include <dlfcn.h>

#include <complex>
#include <limits>

#include "status/vqsysq/vqsysq.h"
#include "tests/timing/KrelSyncTestSupport.h"
#include "timing/KrelSyncHALImpl/MeasurementComputers.h"
#include "timing/rfaalproxy/AALProxy.h"
#include "timing/vqftdc/FTDCMeasurementComputer.h"
#include "vqaal.h"
#include "vqsim_lib.h"

namespace vqtest {
namespace {

using rfaalproxy::AALProxy;

// Adds nothing of its own; every test here runs with SimFixture's setup.
class AnalysisTest : public SimFixture {};

// Samples amplitude·sin(2π·f·n·dt + phase·π/180) + offset for n = 0..count−1, with the phase in
// degrees; count 4, dt 0.25, f 1, amplitude 1, phase 0 gives 0, 1, 0, −1 up to rounding.
std::vector<double> tone(size_t count, double dt, double frequency, double amplitude, double phaseDegrees,
                         double offset) {
  std::vector<double> samples(count);
  for (size_t n = 0; n < count; ++n) {
    samples[n] = amplitude * std::sin(2.0 * std::numbers::pi * frequency * n * dt + phaseDegrees * std::numbers::pi / 180.0) +
                 offset;
  }
  return samples;
}

TEST_F(AnalysisTest, SingleToneInfoGivesTheFrequencyAmplitudeAndPhaseOfATone) {
  struct Case {
    size_t count;
    double dt;
    double frequency;
    double amplitude;
    double phase;
    double offset;
  };
  // The cases hold fractional cycle counts (37.3 Hz over 1000 × 1 ms is 37.3 cycles, 0.1 Hz over
  // 64 s is 6.4), offsets and phases near ±180°. A frequency read off an FFT bin, 1 Hz apart in
  // the first case, would miss the 1e-9 relative tolerance.
  const Case cases[] = {
      {1000, 1.0e-3, 37.3, 1.0, 0.0, 0.0},
      {4096, 2.0e-10, 5.0e7, 0.75, -120.5, 0.1},
      {333, 1.0e-6, 12345.6, 2.5, 179.0, -1.0},
      {64, 1.0, 0.1, 0.01, 45.0, 0.0},
  };
  for (const Case& c : cases) {
    const auto samples = tone(c.count, c.dt, c.frequency, c.amplitude, c.phase, c.offset);
    // The same {-1.0, 5.0} search argument finds each case's single tone, from 0.1 Hz up to 50
    // MHz.
    const double search[2] = {-1.0, 5.0};
    double frequency = 0.0;
    double amplitude = 0.0;
    double phase = 0.0;
    ASSERT_EQ(SingleToneInfo(samples.data(), samples.size(), search, &frequency, &amplitude, &phase, c.dt), 0);
    EXPECT_NEAR(frequency, c.frequency, c.frequency * 1e-9) << c.count;
    EXPECT_NEAR(amplitude, c.amplitude, c.amplitude * 1e-9) << c.count;
    EXPECT_NEAR(phase, c.phase, 1e-6) << c.count;
  }
  // A search band picks the weaker of two tones.
  auto two = tone(2000, 1.0e-3, 50.0, 1.0, 0.0, 0.0);
  const auto weak = tone(2000, 1.0e-3, 200.0, 0.2, 30.0, 0.0);
  for (size_t n = 0; n < two.size(); ++n) two[n] += weak[n];
  // With tones at 50 Hz (amplitude 1) and 200 Hz (0.2), the {200.0, 2.0} band reports 200 Hz
  // within 0.5, so the stronger tone outside it does not win.
  const double band[2] = {200.0, 2.0};
  double frequency = 0.0;
  double amplitude = 0.0;
  double phase = 0.0;
  ASSERT_EQ(SingleToneInfo(two.data(), two.size(), band, &frequency, &amplitude, &phase, 1.0e-3), 0);
  EXPECT_NEAR(frequency, 200.0, 0.5);
  // Eight samples are refused as too few, a zero dt as a bad argument and a null band as a null
  // pointer, each with the other inputs left valid.
  EXPECT_EQ(SingleToneInfo(two.data(), 8, band, &frequency, &amplitude, &phase, 1.0e-3), VQAAL_ERROR_SAMPLES);
  EXPECT_EQ(SingleToneInfo(two.data(), two.size(), band, &frequency, &amplitude, &phase, 0.0), VQAAL_ERROR_ARGUMENT);
  EXPECT_EQ(SingleToneInfo(two.data(), two.size(), nullptr, &frequency, &amplitude, &phase, 1.0), VQAAL_ERROR_NULL);
}

TEST_F(AnalysisTest, TransformsWindowsSplinesAndProductsMatchClosedForms) {
  // A complex exponential at bin 3 of 16: all its energy in that bin.
  constexpr size_t n = 16;
  std::vector<std::complex<double>> in(n);
  // e^(2πi·3k/16); the unnormalised transform puts magnitude n = 16 in bin 3 and 0 in the other
  // fifteen bins, to 1e-12.
  for (size_t k = 0; k < n; ++k) in[k] = std::polar(1.0, 2.0 * std::numbers::pi * 3.0 * k / n);
  std::vector<std::complex<double>> out(n);
  ASSERT_EQ(CDBFFT(reinterpret_cast<double*>(in.data()), n, reinterpret_cast<double*>(out.data())), 0);
  for (size_t k = 0; k < n; ++k) EXPECT_NEAR(std::abs(out[k]), k == 3 ? 16.0 : 0.0, 1e-12) << k;
  std::vector<std::complex<float>> inF(n, {1.0f, 0.0f});
  std::vector<std::complex<float>> outF(n);
  // The single-precision transform of sixteen ones gives 16 in bin 0; bin 5 stands for the empty
  // rest.
  ASSERT_EQ(CSGFFT(reinterpret_cast<float*>(inF.data()), n, reinterpret_cast<float*>(outF.data())), 0);
  EXPECT_NEAR(outF[0].real(), 16.0f, 1e-5f);
  EXPECT_NEAR(std::abs(outF[5]), 0.0f, 1e-5f);

  // Scaled windows keep a constant's mean.
  for (int32_t window : {VQAAL_WINDOW_HANN, VQAAL_WINDOW_HAMMING, VQAAL_WINDOW_BLACKMAN}) {
    std::vector<double> ones(101, 1.0);
    ASSERT_EQ(CDBScaledWindow(ones.data(), ones.size(), window), 0);
    double sum = 0.0;
    for (double v : ones) sum += v;
    EXPECT_NEAR(sum, 101.0, 1e-9) << window;
    EXPECT_NEAR(ones[50], window == VQAAL_WINDOW_HANN ? 2.0 : window == VQAAL_WINDOW_HAMMING ? 1.0 / 0.54 * 1.0
                                                                                             : 1.0 / 0.42,
                0.03) << window;
  }
  std::vector<float> onesF(8, 1.0f);
  // 9 names no window type and is refused as a bad argument.
  EXPECT_EQ(CSGScaledWindow(onesF.data(), onesF.size(), 9), VQAAL_ERROR_ARGUMENT);

  // A natural spline reproduces a straight line and stays close to a smooth curve.
  const double x[] = {0.0, 1.0, 2.5, 3.0, 5.0};
  double line[5];
  double curve[5];
  for (int i = 0; i < 5; ++i) {
    line[i] = 2.0 * x[i] - 1.0;
    curve[i] = std::sin(x[i]);
  }
  double y2[5];
  // Points on 2x − 1 give a natural spline with all second derivatives zero, so the value at 1.75
  // is exactly 2 × 1.75 − 1 = 2.5.
  ASSERT_EQ(Spline(x, line, 5, y2), 0);
  double value = 0.0;
  ASSERT_EQ(SpInterp(x, line, y2, 5, 1.75, &value), 0);
  EXPECT_NEAR(value, 2.5, 1e-12);
  ASSERT_EQ(Spline(x, curve, 5, y2), 0);
  ASSERT_EQ(SpInterp(x, curve, y2, 5, 2.75, &value), 0);
  // Five points of sin, up to 2 apart, still interpolate within 0.01 of sin(2.75) ≈ 0.382.
  EXPECT_NEAR(value, std::sin(2.75), 0.01);
  const double falling[] = {0.0, 1.0, 1.0};
  // The abscissas 0, 1, 1 repeat a value and are refused.
  EXPECT_EQ(Spline(falling, line, 3, y2), VQAAL_ERROR_ARGUMENT);

  // (1+i)(2) + (3)(i) = 2+5i.
  const double a[] = {1.0, 1.0, 3.0, 0.0};
  const double b[] = {2.0, 0.0, 0.0, 1.0};
  double c[2] = {};
  // a is a 1×2 row (1+i, 3) and b a 2×1 column (2, i), with real and imaginary parts interleaved;
  // c receives the one complex product.
  ASSERT_EQ(CxMatrixMul(a, b, 1, 2, 1, c), 0);
  EXPECT_DOUBLE_EQ(c[0], 2.0);
  EXPECT_DOUBLE_EQ(c[1], 5.0);
}

TEST_F(AnalysisTest, TheProxyRaisesTheLibrarysFailures) {
  // At 0.2 ns a sample, 5e7 Hz is 100 samples a cycle, so the 1000 samples hold ten cycles.
  const auto samples = tone(1000, 2.0e-10, 5.0e7, 0.9, 10.0, 0.0);
  const double dt = 2.0e-10;
  const double a = -1.0;
  const double b = 5.0;
  double f = 0.0;
  double second = 0.0;
  double p = 0.0;
  AALProxy& proxy = AALProxy::instance();
  ASSERT_TRUE(proxy.loaded());
  EXPECT_EQ(&AALProxy::instance(), &proxy);
  ASSERT_EQ(syncCodeOf([&] { proxy.singleToneInfo(samples, &dt, &a, &b, &f, &second, &p); }), 0);
  EXPECT_NEAR(f, 5.0e7, 1.0);
  EXPECT_NEAR(p, 10.0, 1e-6);

  std::string text;
  // A positive result is success (the outputs are whatever the library left).
  ASSERT_EQ(vqsim_libScriptResult("VQ_AAL", "SingleToneInfo", 0, 3), 0);
  EXPECT_EQ(syncCodeOf([&] { proxy.singleToneInfo(samples, &dt, &a, &b, &f, &second, &p); }), 0);
  ASSERT_EQ(vqsim_libScriptResult("VQ_AAL", "SingleToneInfo", 0, -123), 0);
  // A negative scripted result is raised as a failure whose text carries the library's own code,
  // −123 here.
  EXPECT_EQ(syncCodeOf([&] { proxy.singleToneInfo(samples, &dt, &a, &b, &f, &second, &p); }, &text), -1074134951);
  EXPECT_NE(text.find("VQ AAL error -123"), std::string::npos) << text;

  // Without the library, or once one entry is missing (later ones are not
  // looked up), the call fails with the entry's name.
  AALProxy missing("/no/such/folder/VQ_AAL.so");
  EXPECT_FALSE(missing.loaded());
  ASSERT_EQ(vqsim_libRemoveEntry("VQ_AAL", "Spline"), 0);
  AALProxy partial((vqsysq::getMultiarchLibDir() + "/VQ_AAL.so").c_str());
  EXPECT_TRUE(partial.loaded());
  // Both proxies fail alike, and the text quotes "SingleToneInfo", the entry called, even for the
  // proxy whose removed entry is Spline.
  for (AALProxy* broken : {&missing, &partial}) {
    EXPECT_EQ(syncCodeOf([&] { broken->singleToneInfo(samples, &dt, &a, &b, &f, &second, &p); }, &text),
              -1074135031);
    EXPECT_NE(text.find("mxlator_vq8217HAL"), std::string::npos) << text;
    EXPECT_NE(text.find("\"SingleToneInfo\""), std::string::npos) << text;
  }
}

// Alternating runs of 50 samples, one run of 100 after the 40th crossing.
std::vector<double> runs() {
  std::vector<double> samples;
  double sign = 1.0;
  for (int run = 0; run < 60; ++run) {
    samples.insert(samples.end(), run == 40 ? 100 : 50, sign * 0.5);
    sign = -sign;
  }
  return samples;
}

TEST_F(AnalysisTest, TheMissingEdgeIsTheFirstLongRunAfterTheSkippedCrossings) {
  auto samples = runs();
  // After 35 skipped crossings, the first run longer than 75 is run 40. The 40 runs before it hold
  // 2000 samples, and the chop keeps them plus one, so the last two are −0.5 then +0.5.
  chopMissingEdge(35, 75, samples);
  ASSERT_EQ(samples.size(), 40u * 50u + 1u);  // ends with the long run's first sample
  EXPECT_EQ(samples.back(), 0.5);
  EXPECT_EQ(samples[samples.size() - 2], -0.5);

  std::string text;
  for (const auto& [skipAt, minimumAt, size] :
       {std::tuple{35ull, 100ull, runs().size()}, std::tuple{0ull, 0ull, size_t{1}}}) {
    const auto skip = skipAt;  // lambdas take copies, not the bindings
    const auto minimum = minimumAt;
    auto data = runs();
    data.resize(size);
    EXPECT_EQ(syncCodeOf([&] { chopMissingEdge(skip, minimum, data); }, &text), kAnalysisSoftwareFault);
    EXPECT_NE(text.find("\"chopMissingEdge\":\"Could not identify synchronization event.\""), std::string::npos);
    EXPECT_NE(text.find("\"vqmxl::kErrorSoftwareFault\""), std::string::npos) << text;
  }
  // -0.0 counts as negative.
  std::vector<double> signs = {1.0, -0.0, -0.0, -0.0, 1.0};
  chopMissingEdge(0, 2, signs);
  EXPECT_EQ(signs.size(), 2u);

  const double value = 2.5;
  const double minus = -2.5;
  const double step = 1.0;
  // Halves round away from zero: with step 1, 2.5 gives 3 and −2.5 gives −3.
  EXPECT_EQ(rfaalproxy::roundToMultiple(&value, &step), 3.0);
  EXPECT_EQ(rfaalproxy::roundToMultiple(&minus, &step), -3.0);
}

TEST_F(AnalysisTest, TheMissingEdgeTimeChecksTheFittedTone) {
  const double dt = 2.0e-10;
  const double tolerance = 0.05;
  const uint64_t skip = 35;
  std::string text;
  std::vector<double> none;
  const double f0 = 5.0e7;
  EXPECT_EQ(syncCodeOf([&] { computeMissingEdgeTime(AALProxy::instance(), &dt, &f0, &tolerance, &skip, none); }, &text),
            kInvalid);
  EXPECT_NE(text.find("\"computeMissingEdgeTime\":\"No pulse injection data to evaluate.\""), std::string::npos);

  // Pulses at 5.6e7 Hz are more than 5 % off 5.0e7; at 5.2e7 within.
  for (auto [frequency, code] : {std::pair{5.6e7, kAnalysisSoftwareFault}, std::pair{5.2e7, 0}}) {
    auto samples = tone(3000, dt, frequency, 0.9, 0.0, 0.0);
    samples.resize(2000);
    samples.insert(samples.end(), 100, samples.back() > 0 ? 0.5 : -0.5);
    // The final sample flips sign, giving the crossing that ends the long run.
    samples.push_back(samples.back() > 0 ? -0.5 : 0.5);
    EXPECT_EQ(syncCodeOf([&] { computeMissingEdgeTime(AALProxy::instance(), &dt, &f0, &tolerance, &skip, samples); },
                         &text),
              code) << frequency;
    if (code != 0) {
      EXPECT_NE(text.find("Computed frequency is outside expected range."), std::string::npos);
      EXPECT_NE(text.find("\"vqmxl::kErrorSoftwareFault\""), std::string::npos) << text;
    }
  }
}

// The range checks are comparisons: a tone at a bound passes, and so does a
// NaN, which gives a NaN time rather than a failure.
TEST_F(AnalysisTest, TheFittedToneIsCheckedByComparisonOnly) {
  // The test opens the proxy's library path itself to reach toneAnswer_set, and calls it before
  // each case to choose the fitted frequency and phase the check sees.
  AALProxy answering(VQ_TONE_ANSWER_LIBRARY);
  void* library = dlopen(VQ_TONE_ANSWER_LIBRARY, RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  auto* set = reinterpret_cast<void (*)(double, double)>(dlsym(library, "toneAnswer_set"));
  ASSERT_NE(set, nullptr);
  const double dt = 2.0e-10;
  const double f0 = 5.0e7;
  const double tolerance = 0.05;
  const uint64_t skip = 35;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double frequency;
    double phase;
    int32_t code;
    bool nanTime;
  };
  // (1 ± 0.05)·f0 and ±360° pass and 5.6e7 Hz and 360.5° fail, so the bounds are inclusive. A NaN
  // frequency with a 400° phase still fails, on the phase.
  const Case cases[] = {
      {nan, 0.0, 0, true},
      {f0, nan, 0, true},
      {nan, nan, 0, true},
      {(1.0 + tolerance) * f0, 0.0, 0, false},
      {(1.0 - tolerance) * f0, 0.0, 0, false},
      {f0, -360.0, 0, false},
      {f0, 360.0, 0, false},
      {5.6e7, 0.0, kAnalysisSoftwareFault, false},
      {f0, 360.5, kAnalysisSoftwareFault, false},
      {nan, 400.0, kAnalysisSoftwareFault, false},
  };
  for (const Case& c : cases) {
    set(c.frequency, c.phase);
    auto samples = runs();
    double time = 0.0;
    EXPECT_EQ(syncCodeOf([&] { time = computeMissingEdgeTime(answering, &dt, &f0, &tolerance, &skip, samples); }),
              c.code)
        << c.frequency << " " << c.phase;
    if (c.code == 0) {
      EXPECT_EQ(std::isnan(time), c.nanTime) << c.frequency << " " << c.phase;
    }
  }
  dlclose(library);
}

TEST_F(AnalysisTest, ConverterSamplesAreSignedEighteenBitFractions) {
  using krelsynchal::PulseInjectionMeasurementComputer;
  // The low 18 bits are a two's-complement count of 2^-17: 0x1FFFF is 131071/131072 and 0x20000 is
  // −1. Higher bits are ignored, so 0xFFF20000 is also −1 and 0x7FFC0001 is 1/131072.
  EXPECT_EQ(PulseInjectionMeasurementComputer::sampleValue(0x0001FFFF), 131071.0 / 131072.0);
  EXPECT_EQ(PulseInjectionMeasurementComputer::sampleValue(0x00020000), -1.0);
  EXPECT_EQ(PulseInjectionMeasurementComputer::sampleValue(static_cast<int32_t>(0xFFF20000u)), -1.0);
  EXPECT_EQ(PulseInjectionMeasurementComputer::sampleValue(0x7FFC0001), 1.0 / 131072.0);
}

TEST_F(AnalysisTest, TheTimeToDigitalComputerRefusesWhatGivesNoClock) {
  // The invalid record falls back to these arguments: 4.0e7 × 496 / 135 ≈ 1.4696e8 Hz gives the
  // 6.8044e-9 s clock period checked below.
  const auto make = [](vqftdc::FTDCParameters record) {
    return vqftdc::FTDCMeasurementComputer(record, 496, 135, 4, 4.0e7, 1.0e8);
  };
  // Not valid: the defaults, whatever the record holds.
  vqftdc::FTDCParameters ignored{48, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto defaults = make(ignored);
  EXPECT_NEAR(defaults.mclkPeriod(), 6.8044e-9, 1e-13);
  EXPECT_DOUBLE_EQ(defaults.startOffset(), 9.0e-8);

  struct Case {
    vqftdc::FTDCParameters record;
    const char* message;
  };
  // The first case has the multiplier at 0 as well, yet reports the divisor, so the divisor is
  // checked first. Each message appears in the text under the "FTDCMeasurementComputer" key.
  const Case cases[] = {
      {{48, 1, 1, 0, 4, 0, 0, 0, 1, 1, 1}, "mclkDivisor is 0"},
      {{48, 1, 1, 0, 4, 1, 0, 1, 1, 1, 1}, "mclkDivisor is 0"},
      {{48, 1, 1, 0, 4, 0, 1, 1, 1, 1, 1}, "mclkMultiplier is 0"},
      {{48, 1, 1, 0, 4, 496, 135, 0, 1, 1, 1}, "mclkTimebaseRate is not greater than 0.0"},
      {{48, 1, 1, 0, 4, 496, 135, 1, 1, 0, 1}, "startClockRate is not greater than 0.0"},
  };
  std::string text;
  for (const Case& c : cases) {
    EXPECT_EQ(syncCodeOf([&] { make(c.record); }, &text), kInvalid) << c.message;
    EXPECT_NE(text.find(std::string("\"FTDCMeasurementComputer\":\"") + c.message + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("internal_sdi_hal24u"), std::string::npos) << text;
  }
  const FixedPoint::FxpValue zero;
  // A zero stop clock period and a negative stop pulse period are both refused as invalid.
  EXPECT_EQ(syncCodeOf([&] { defaults.computeMeasurement(zero, zero, 0, 0.0, 1.0); }, &text), kInvalid);
  EXPECT_NE(text.find("stop clock period is not greater than 0.0"), std::string::npos);
  EXPECT_EQ(syncCodeOf([&] { defaults.computeMeasurement(zero, zero, 0, 1.0, -1.0); }, &text), kInvalid);
  EXPECT_NE(text.find("stop pulse period is not greater than 0.0"), std::string::npos);
  // Only a value at or below zero is refused: a NaN or infinite period is computed with.
  EXPECT_TRUE(std::isnan(defaults.computeMeasurement(zero, zero, 0, NAN, 1.0e-9)));
  EXPECT_TRUE(std::isnan(defaults.computeMeasurement(zero, zero, 1, 1.0e-9, NAN)));
  EXPECT_EQ(defaults.computeMeasurement(zero, zero, 1, INFINITY, 1.0e-9), INFINITY);
  // An infinite pulse period: base - 2 and - 1 periods are -inf, base + 0 x inf
  // is NaN and lies after nothing, base + 1 period is the first positive one.
  EXPECT_EQ(defaults.computeMeasurement(zero, zero, 1, 1.0e-9, INFINITY), INFINITY);
  // A zero denominator gives an infinite rate, 0 / 0 a NaN one: both pass.
  const auto infinite = make({48, 1, 1, 0, 4, 496, 135, 1, 0, 1, 0});
  EXPECT_EQ(infinite.mclkPeriod(), 0.0);
  EXPECT_EQ(infinite.startOffset(), 0.0);
  const auto undefined = make({48, 1, 1, 0, 4, 496, 135, 0, 0, 0, 0});
  EXPECT_TRUE(std::isnan(undefined.mclkPeriod()));
  EXPECT_TRUE(std::isnan(undefined.startOffset()));
  EXPECT_TRUE(std::isnan(undefined.computeMeasurement(zero, zero, 0, 1.0e-9, 1.0e-9)));
  // So negative that even one added period stays negative: two are added.
  const FixedPoint::FxpValue big(1000, FixedPoint::makeFxpType(false, 16, 16));
  // base ≈ −(1000 × 6.8044e-9 − 9.0e-8) ≈ −6.714e-6 s, and the expected result is base plus two 1
  // ns pulse periods.
  const double base = defaults.mclkPeriod() * 0 - (defaults.mclkPeriod() * 1000 - 9.0e-8);
  EXPECT_DOUBLE_EQ(defaults.computeMeasurement(zero, big, 0, 1.0e-9, 1.0e-9), base + 2 * 1.0e-9);
}

TEST_F(AnalysisTest, ThePulseStretcherPolynomialPassesThroughItsPoints) {
  krelsynchal::PulseStretcherMeasurementComputer computer;
  // A computer built without arguments refuses to compute, with the software-fault code.
  EXPECT_EQ(syncCodeOf([&] { (void)computer.computeMeasurement(100, 0, 0, 0.0); }), kSoftwareFaultCode);
  using Seven = krelsynchal::PulseStretcherMeasurementComputer::Seven;
  const Seven x = {0.1, 0.2, 0.35, 0.4, 0.6, 0.8, 0.95};
  Seven y{};
  // Seven points fix a degree-6 polynomial, so fitting points on 1 − 2x + 0.5x³ must return those
  // coefficients lowest power first, with the higher ones 0, to within 1e-8.
  for (size_t i = 0; i < x.size(); ++i) y[i] = 1.0 - 2.0 * x[i] + 0.5 * x[i] * x[i] * x[i];
  const Seven c = krelsynchal::PulseStretcherMeasurementComputer::fitPolynomial(x, y);
  const double expected[] = {1.0, -2.0, 0.0, 0.5, 0.0, 0.0, 0.0};
  for (size_t i = 0; i < 7; ++i) EXPECT_NEAR(c[i], expected[i], 1e-8) << i;
}

}  // namespace
}  // namespace vqtest
