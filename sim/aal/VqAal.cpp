// Stand-in for the analysis library (see include/vqaal.h). The transforms are
// FFTW3's; the tone fit refines the windowed spectrum's peak by least squares.
#include "vqaal.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <complex>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

#include "sim/src/CEntry.h"
#include "vqsim_lib.h"

namespace {

// The library name under which every call is logged and looked up for a scripted result.
constexpr const char* kLibrary = "VQ_AAL";
// SingleToneInfo refuses fewer samples than this.
constexpr uint64_t kToneMinimum = 16;
// Upper bound on Gauss-Newton steps; the fit may stop earlier once its frequency step is
// negligible.
constexpr int kFitIterations = 30;

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& plannerMutex() {
  // Built on first use; initialising a function-local static is thread-safe in C++11 and later.
  static std::mutex mutex;
  return mutex;
}

// Logs the call; a scripted result replaces it.
bool scripted(const char* function, int32_t* result) { return vqsim_libEnter(kLibrary, function, 0, result) == 1; }

template <class T>
bool windowInPlace(T* data, uint64_t count, int32_t window) {
  // A code inside the range that is neither Hann nor Hamming gets the Blackman coefficients.
  if (window < VQAAL_WINDOW_RECTANGULAR || window > VQAAL_WINDOW_BLACKMAN) return false;
  std::vector<double> w(count, 1.0);
  // Dividing by count - 1 makes the window symmetric, with the last sample taking the end value;
  // for count 5 with Hann, x runs 0, pi/2, pi, 3pi/2, 2pi, giving 0, 0.5, 1, 0.5, 0. A single
  // sample divides by 1 rather than by 0.
  const double span = count > 1 ? static_cast<double>(count - 1) : 1.0;
  for (uint64_t n = 0; n < count && window != VQAAL_WINDOW_RECTANGULAR; ++n) {
    const double x = 2.0 * std::numbers::pi * static_cast<double>(n) / span;
    switch (window) {
      case VQAAL_WINDOW_HANN: w[n] = 0.5 - 0.5 * std::cos(x); break;
      case VQAAL_WINDOW_HAMMING: w[n] = 0.54 - 0.46 * std::cos(x); break;
      default: w[n] = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x); break;
    }
  }
  // The window is divided by its mean, so a tone's spectral peak keeps its height. For the
  // five-point Hann above the mean is 0.4, so the middle sample is scaled by 2.5. count must be
  // above 0, which the callers check.
  double mean = 0.0;
  for (double value : w) mean += value;
  mean /= static_cast<double>(count);
  for (uint64_t n = 0; n < count; ++n) data[n] = static_cast<T>(static_cast<double>(data[n]) * w[n] / mean);
  return true;
}

// FFTW's two precisions behind one transform.
struct DoublePrecision {
  using Real = double;
  using Complex = fftw_complex;
  using Plan = fftw_plan;
  // FFTW_ESTIMATE plans without trial runs, so planning leaves the arrays' contents alone; the
  // forward transform is not normalised.
  static Plan plan(int n, Complex* in, Complex* out) { return fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE); }
  static void execute(Plan plan) { fftw_execute(plan); }
  static void destroy(Plan plan) { fftw_destroy_plan(plan); }
};
struct SinglePrecision {
  using Real = float;
  using Complex = fftwf_complex;
  using Plan = fftwf_plan;
  static Plan plan(int n, Complex* in, Complex* out) {
    return fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
  }
  static void execute(Plan plan) { fftwf_execute(plan); }
  static void destroy(Plan plan) { fftwf_destroy_plan(plan); }
};

// input and output each hold count complex values as interleaved real and imaginary parts, that is
// 2 * count reals. The input is copied first, so the const buffer is never written, and count is
// capped at INT32_MAX because FFTW takes an int length.
template <class Precision>
int32_t transform(const char* function, const typename Precision::Real* input, uint64_t count,
                  typename Precision::Real* output) {
  int32_t result = 0;
  // A scripted result comes back before any argument is checked, so a script can return any code,
  // even for null pointers.
  if (scripted(function, &result)) return result;
  if (input == nullptr || output == nullptr) return VQAAL_ERROR_NULL;
  if (count == 0 || count > INT32_MAX) return VQAAL_ERROR_SAMPLES;
  using Complex = typename Precision::Complex;
  std::vector<Complex> in(count);
  std::memcpy(in.data(), input, count * sizeof(Complex));
  typename Precision::Plan plan;
  {
    std::lock_guard lock(plannerMutex());
    // Planning and destroying happen under the shared mutex; execution in between runs unlocked.
    plan = Precision::plan(static_cast<int>(count), in.data(), reinterpret_cast<Complex*>(output));
  }
  Precision::execute(plan);
  std::lock_guard lock(plannerMutex());
  Precision::destroy(plan);
  return 0;
}

template <class T>
int32_t scaledWindow(const char* function, T* data, uint64_t count, int32_t window) {
  int32_t result = 0;
  if (scripted(function, &result)) return result;
  if (data == nullptr) return VQAAL_ERROR_NULL;
  if (count == 0) return VQAAL_ERROR_SAMPLES;
  return windowInPlace(data, count, window) ? 0 : VQAAL_ERROR_ARGUMENT;
}

// Solves the n x n system in place (partial pivoting); false when singular.
bool solve(std::vector<double>& m, std::vector<double>& rhs, size_t n) {
  for (size_t col = 0; col < n; ++col) {
    size_t pivot = col;
    for (size_t row = col + 1; row < n; ++row) {
      if (std::fabs(m[row * n + col]) > std::fabs(m[pivot * n + col])) pivot = row;
    }
    if (m[pivot * n + col] == 0.0) return false;
    for (size_t k = 0; k < n; ++k) std::swap(m[col * n + k], m[pivot * n + k]);
    std::swap(rhs[col], rhs[pivot]);
    for (size_t row = col + 1; row < n; ++row) {
      const double factor = m[row * n + col] / m[col * n + col];
      for (size_t k = col; k < n; ++k) m[row * n + k] -= factor * m[col * n + k];
      rhs[row] -= factor * rhs[col];
    }
  }
  // Back substitution; col-- > 0 lets the unsigned index stop after row 0.
  for (size_t col = n; col-- > 0;) {
    for (size_t k = col + 1; k < n; ++k) rhs[col] -= m[col * n + k] * rhs[k];
    rhs[col] /= m[col * n + col];
  }
  return true;
}

// The strongest bin of the Hann-windowed spectrum within [low, high],
// refined by a parabola through the log magnitudes: cycles per sample.
double spectralPeak(const double* samples, uint64_t count, uint64_t low, uint64_t high) {
  // The mean is removed so that the constant part, spread by the window, does not swamp low bins.
  double mean = 0.0;
  for (uint64_t n = 0; n < count; ++n) mean += samples[n];
  mean /= static_cast<double>(count);
  std::vector<double> data(count);
  for (uint64_t n = 0; n < count; ++n) data[n] = samples[n] - mean;
  windowInPlace(data.data(), count, VQAAL_WINDOW_HANN);
  // A real-input transform of count samples yields count / 2 + 1 bins, from 0 up to the Nyquist
  // bin.
  std::vector<fftw_complex> spectrum(count / 2 + 1);
  fftw_plan plan;
  {
    std::lock_guard lock(plannerMutex());
    plan = fftw_plan_dft_r2c_1d(static_cast<int>(count), data.data(), spectrum.data(), FFTW_ESTIMATE);
  }
  fftw_execute(plan);
  {
    std::lock_guard lock(plannerMutex());
    fftw_destroy_plan(plan);
  }
  auto magnitude = [&](uint64_t k) { return std::hypot(spectrum[k][0], spectrum[k][1]); };
  uint64_t peak = low;
  for (uint64_t k = low; k <= high; ++k) {
    // The comparison is strict, so on a tie the lowest bin wins.
    if (magnitude(k) > magnitude(peak)) peak = k;
  }
  double offset = 0.0;
  // Bin 0 and the Nyquist bin lack a neighbour and are not refined.
  if (peak > 0 && peak < count / 2) {
    const double a = std::log(magnitude(peak - 1) + 1e-300);
    const double b = std::log(magnitude(peak) + 1e-300);
    const double c = std::log(magnitude(peak + 1) + 1e-300);
    // For log magnitudes a = 1, b = 2, c = 1.5, the denominator is -1.5 and the offset is 0.5 *
    // (-0.5) / -1.5 = 0.167 bin, toward the larger neighbour; 1e-300 keeps log finite on a zero
    // bin.
    const double denominator = a - 2.0 * b + c;
    if (denominator != 0.0) offset = std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5);
  }
  // Cycles per sample: bin 8.167 of 64 gives 0.1276.
  return (static_cast<double>(peak) + offset) / static_cast<double>(count);
}

struct ToneFit {
  double omega;  // radians per sample
  double a;      // cos term
  double b;      // sin term
  double c;      // offset
};

// Least squares of y = a cos(wn) + b sin(wn) + c (+ dw n (b cos - a sin)):
// Gauss-Newton steps on the frequency from the spectral estimate.
bool fitTone(const double* samples, uint64_t count, ToneFit& fit) {
  for (int iteration = 0; iteration < kFitIterations; ++iteration) {
    // The first pass solves only a, b and c at the spectral frequency, because with a and b still
    // 0 the frequency column would be all zeros and the system singular.
    const size_t unknowns = iteration == 0 ? 3 : 4;
    std::vector<double> normal(unknowns * unknowns, 0.0);
    std::vector<double> rhs(unknowns, 0.0);
    double basis[4];
    for (uint64_t n = 0; n < count; ++n) {
      const double t = static_cast<double>(n);
      const double cosine = std::cos(fit.omega * t);
      const double sine = std::sin(fit.omega * t);
      basis[0] = cosine;
      basis[1] = sine;
      basis[2] = 1.0;
      // The derivative of a cos + b sin with respect to omega is t (b cos - a sin); the
      // coefficient solved for it is the frequency step.
      basis[3] = t * (fit.b * cosine - fit.a * sine);
      for (size_t i = 0; i < unknowns; ++i) {
        rhs[i] += basis[i] * samples[n];
        // Accumulates the normal equations, B^T B in normal and B^T y in rhs.
        for (size_t j = 0; j < unknowns; ++j) normal[i * unknowns + j] += basis[i] * basis[j];
      }
    }
    if (!solve(normal, rhs, unknowns)) return false;
    fit.a = rhs[0];
    fit.b = rhs[1];
    fit.c = rhs[2];
    if (unknowns == 4) {
      fit.omega += rhs[3];
      // Stops once the step falls below 1e-15 of the frequency.
      if (std::fabs(rhs[3]) < 1e-15 * std::fabs(fit.omega)) break;
    }
  }
  // c is not checked for finiteness.
  return std::isfinite(fit.omega) && std::isfinite(fit.a) && std::isfinite(fit.b);
}

}  // namespace

extern "C" {

int32_t CDBFFT(const double* input, uint64_t count, double* output) {
  return vqsim::guardedEntry(VQAAL_ERROR_MEMORY_FULL, VQAAL_ERROR_SOFTWARE_FAULT, [&]() -> int32_t {
    return transform<DoublePrecision>("CDBFFT", input, count, output);
  });
}

int32_t CSGFFT(const float* input, uint64_t count, float* output) {
  return vqsim::guardedEntry(VQAAL_ERROR_MEMORY_FULL, VQAAL_ERROR_SOFTWARE_FAULT, [&]() -> int32_t {
    return transform<SinglePrecision>("CSGFFT", input, count, output);
  });
}

int32_t CDBScaledWindow(double* data, uint64_t count, int32_t window) {
  return vqsim::guardedEntry(VQAAL_ERROR_MEMORY_FULL, VQAAL_ERROR_SOFTWARE_FAULT, [&]() -> int32_t {
    return scaledWindow("CDBScaledWindow", data, count, window);
  });
}

int32_t CSGScaledWindow(float* data, uint64_t count, int32_t window) {
  return vqsim::guardedEntry(VQAAL_ERROR_MEMORY_FULL, VQAAL_ERROR_SOFTWARE_FAULT, [&]() -> int32_t {
    return scaledWindow("CSGScaledWindow", data, count, window);
  });
}

int32_t Spline(const double* x, const double* y, uint64_t count, double* secondDerivatives) {
  return vqsim::guardedEntry(VQAAL_ERROR_MEMORY_FULL, VQAAL_ERROR_SOFTWARE_FAULT, [&]() -> int32_t {
    int32_t result = 0;
    if (scripted("Spline", &result)) return result;
    if (x == nullptr || y == nullptr || secondDerivatives == nullptr) return VQAAL_ERROR_NULL;
    if (count < 2) return VQAAL_ERROR_SAMPLES;
    for (uint64_t i = 1; i < count; ++i) {
      // The negated comparison rejects equal or falling abscissas, and also NaN.
      if (!(x[i] > x[i - 1])) return VQAAL_ERROR_ARGUMENT;
    }
    // Natural ends; the tridiagonal system by forward elimination.
    std::vector<double> u(count, 0.0);
    // y2 first holds the elimination factors, then the back substitution overwrites them with
    // second derivatives. For x = 0, 1, 2 and y = 0, 1, 0: sig = 0.5, p = 2, y2[1] = -0.25, u[1] =
    // -3, and the back substitution gives y2 = 0, -3, 0.
    double* y2 = secondDerivatives;
    y2[0] = 0.0;
    for (uint64_t i = 1; i + 1 < count; ++i) {
      const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
      const double p = sig * y2[i - 1] + 2.0;
      y2[i] = (sig - 1.0) / p;
      const double slopes = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
      u[i] = (6.0 * slopes / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    y2[count - 1] = 0.0;
    for (uint64_t i = count - 1; i-- > 0;) y2[i] = y2[i] * y2[i + 1] + u[i];
    return 0;
  });
}

int32_t SpInterp(const double* x, const double* y, const double* secondDerivatives, uint64_t count, double at,
                 double* value) {
  return vqsim::guardedEntry(VQAAL_ERROR_MEMORY_FULL, VQAAL_ERROR_SOFTWARE_FAULT, [&]() -> int32_t {
    int32_t result = 0;
    if (scripted("SpInterp", &result)) return result;
    if (x == nullptr || y == nullptr || secondDerivatives == nullptr || value == nullptr) return VQAAL_ERROR_NULL;
    if (count < 2) return VQAAL_ERROR_SAMPLES;
    const uint64_t upper = std::clamp<uint64_t>(
        static_cast<uint64_t>(std::upper_bound(x, x + count, at) - x), 1, count - 1);
    const uint64_t lower = upper - 1;
    const double h = x[upper] - x[lower];
    // Only the interval actually used is checked for rising x; with the spline above, at = 1.5
    // gives a = b = 0.5 and a value of 0.5 + 0.1875 = 0.6875.
    if (!(h > 0.0)) return VQAAL_ERROR_ARGUMENT;
    const double a = (x[upper] - at) / h;
    const double b = (at - x[lower]) / h;
    *value = a * y[lower] + b * y[upper] +
             ((a * a * a - a) * secondDerivatives[lower] + (b * b * b - b) * secondDerivatives[upper]) * h * h / 6.0;
    return 0;
  });
}

int32_t CxMatrixMul(const double* a, const double* b, uint64_t rows, uint64_t inner, uint64_t columns,
                    double* product) {
  return vqsim::guardedEntry(VQAAL_ERROR_MEMORY_FULL, VQAAL_ERROR_SOFTWARE_FAULT, [&]() -> int32_t {
    int32_t result = 0;
    if (scripted("CxMatrixMul", &result)) return result;
    if (a == nullptr || b == nullptr || product == nullptr) return VQAAL_ERROR_NULL;
    using Complex = std::complex<double>;
    // Each buffer holds interleaved complex values in row-major order: a is rows by inner, b is
    // inner by columns, product is rows by columns, all sizes counted in complex elements. An
    // inner size of 0 yields zeros.
    const auto* left = reinterpret_cast<const Complex*>(a);
    const auto* right = reinterpret_cast<const Complex*>(b);
    auto* out = reinterpret_cast<Complex*>(product);
    for (uint64_t r = 0; r < rows; ++r) {
      for (uint64_t c = 0; c < columns; ++c) {
        Complex sum = 0.0;
        for (uint64_t k = 0; k < inner; ++k) sum += left[r * inner + k] * right[k * columns + c];
        out[r * columns + c] = sum;
      }
    }
    return 0;
  });
}

int32_t SingleToneInfo(const double* samples, uint64_t count, const double* search, double* frequency,
                       double* amplitude, double* phase, double sampleInterval) {
  return vqsim::guardedEntry(VQAAL_ERROR_MEMORY_FULL, VQAAL_ERROR_SOFTWARE_FAULT, [&]() -> int32_t {
    int32_t result = 0;
    if (scripted("SingleToneInfo", &result)) return result;
    if (samples == nullptr || search == nullptr || frequency == nullptr || amplitude == nullptr || phase == nullptr) {
      return VQAAL_ERROR_NULL;
    }
    // The upper limit keeps count within the int that FFTW takes.
    if (count < kToneMinimum || count > INT32_MAX) return VQAAL_ERROR_SAMPLES;
    if (!(sampleInterval > 0.0) || !std::isfinite(sampleInterval)) return VQAAL_ERROR_ARGUMENT;
    // The band searched, in bins (DC excluded).
    const double binWidth = 1.0 / (static_cast<double>(count) * sampleInterval);
    uint64_t low = 1;
    uint64_t high = count / 2;
    if (search[0] >= 0.0) {
      // search[0] is the centre frequency and search[1] the half width in percent of the sample
      // rate; a negative centre searches bins 1 to count / 2. With 1000 samples at 1e-3 s the bins
      // are 1 Hz wide, and search 100, 1 gives 10 Hz, so bins 90 to 110.
      const double halfWidth = search[1] / 100.0 / sampleInterval;
      // The inner max keeps a band reaching below 0 Hz from turning into a huge unsigned value;
      // the cast truncates toward the lower bin, while the ceil below rounds up, so partly covered
      // bins are searched.
      low = std::max<uint64_t>(1, static_cast<uint64_t>(std::max(0.0, (search[0] - halfWidth) / binWidth)));
      high = std::min<uint64_t>(count / 2, static_cast<uint64_t>(std::ceil((search[0] + halfWidth) / binWidth)));
      if (low > high) return VQAAL_ERROR_ARGUMENT;
    }
    // The spectral estimate in cycles per sample becomes the starting angular frequency for the
    // fit.
    ToneFit fit{2.0 * std::numbers::pi * spectralPeak(samples, count, low, high), 0.0, 0.0, 0.0};
    // A singular or non-finite fit is reported as a samples error.
    if (!fitTone(samples, count, fit)) return VQAAL_ERROR_SAMPLES;
    *frequency = fit.omega / (2.0 * std::numbers::pi * sampleInterval);
    *amplitude = std::hypot(fit.a, fit.b);
    // a cos + b sin = R sin(wt + phi) with a = R sin(phi), b = R cos(phi).
    *phase = std::atan2(fit.a, fit.b) * 180.0 / std::numbers::pi;
    return 0;
  });
}

}  // extern "C"
