// The analysis library (VQ_AAL.so, in the multiarch library folder), loaded
// once per process, and the pulse-injection edge search built on its
// single-tone analysis.
#pragma once
#include <cstdint>
#include <vector>

namespace rfaalproxy {

class AALProxy {
 public:
  // The process-wide proxy, built on the first call. A missing library or
  // entry point is not reported here: it shows when that entry is called.
  static AALProxy& instance();

  // Loads the library at `path` (null: nothing is loaded).
  explicit AALProxy(const char* path);
  ~AALProxy();
  AALProxy(const AALProxy&) = delete;
  AALProxy& operator=(const AALProxy&) = delete;

  // Frequency (Hz), second output and phase (degrees) of the tone in the
  // samples; failures are raised.
  void singleToneInfo(const std::vector<double>& samples, const double* sampleInterval, const double* searchA,
                      const double* searchB, double* frequency, double* second, double* phase) const;

  bool loaded() const noexcept { return library_ != nullptr; }

  // Unloads the library and forgets its entries: a later call finds them
  // missing, as with a library that is not there.
  void unload() noexcept;

 private:
  using SingleToneInfoFn = int32_t (*)(const double* samples, uint64_t count, const double* search, double* frequency,
                                       double* second, double* phase, double sampleInterval);

  void* library_ = nullptr;
  // Resolved in this order; the first that fails leaves it and the rest null.
  void* cdbFft_ = nullptr;
  void* csgFft_ = nullptr;
  void* cdbScaledWindow_ = nullptr;
  void* csgScaledWindow_ = nullptr;
  void* spline_ = nullptr;
  void* spInterp_ = nullptr;
  void* cxMatrixMul_ = nullptr;
  SingleToneInfoFn singleToneInfo_ = nullptr;
};

// The nearest whole multiple of step (halves away from zero).
double roundToMultiple(const double* value, const double* step);

}  // namespace rfaalproxy

// Cuts the samples after the first sample of the first run of one sign
// longer than minimumRun that follows more than crossingsToSkip sign changes.
void chopMissingEdge(uint64_t crossingsToSkip, uint64_t minimumRun, std::vector<double>& samples);

// The time, from the first sample, of the edge that a tone fitted to the
// pulses before the missing edge predicts there. Shortens the samples.
double computeMissingEdgeTime(const rfaalproxy::AALProxy& proxy, const double* sampleInterval,
                              const double* expectedFrequency, const double* tolerance,
                              const uint64_t* crossingsToSkip, std::vector<double>& samples);
