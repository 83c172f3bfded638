/*
 * Loads the analysis library once per process, calls its single-tone analysis and raises its
 * negative results as errors, and from that finds the time of a missing edge in pulse-injection
 * samples. computeMissingEdgeTime cuts the samples at the long run with chopMissingEdge, fits a
 * tone to what is left through singleToneInfo, checks the frequency and phase, and turns the phase
 * into an edge time.
 */
#include "timing/rfaalproxy/AALProxy.h"

#include <dlfcn.h>

#include <cmath>
#include <new>
#include <string>

#include "status/errors/Exception.h"
#include "status/vqdynlib/vqdynlib.h"
#include "status/vqsysq/vqsysq.h"
#include "timing/KrelSyncErrors.h"

namespace rfaalproxy {

namespace {

constexpr const char* kLibraryName = "VQ_AAL.so";
constexpr int32_t kEntryMissing = -1074135031;   // 0xBFFA0009
constexpr int32_t kAnalysisFailed = -1074134954;  // 0xBFFA0056
constexpr int32_t kAnalysisError = -1074134951;   // 0xBFFA0059

std::string libraryPath() { return vqsysq::getMultiarchLibDir() + "/" + kLibraryName; }

}  // namespace

AALProxy& AALProxy::instance() {
  // The process-wide proxy stays; at unload or exit the library goes (as the
  // proxy's destruction would unload it) and its entries with it, so that a
  // later measurement (from a host's exit handler that runs after this
  // tear-down) finds the library not there instead of calling into
  // unmapped code.
  alignas(AALProxy) static unsigned char storage[sizeof(AALProxy)];
  // A failure to find the folder propagates; the next call tries again.
  static AALProxy& proxy = *new (storage) AALProxy(libraryPath().c_str());
  // Built only after the proxy exists, so at exit its destructor always finds a proxy to unload;
  // the proxy's own destructor never runs, because it lives in raw static storage.
  struct TearDown {
    ~TearDown() { proxy.unload(); }
  };
  static const TearDown tearDown;
  (void)tearDown;
  return proxy;
}

// Failures here are kept in a local status and never thrown, so a missing library leaves every
// entry null until singleToneInfo is called.
AALProxy::AALProxy(const char* path) {
  if (path == nullptr) {
    return;
  }
  vqerr::Status status;
  library_ = vqdynlib_load(path, RTLD_NOW | RTLD_GLOBAL, &status);
  if (library_ == nullptr) {
    return;
  }
  // Once one look-up has failed the status holds its error and the rest are skipped.
  void** const entries[] = {&cdbFft_, &csgFft_, &cdbScaledWindow_, &csgScaledWindow_, &spline_, &spInterp_,
                            &cxMatrixMul_};
  const char* const names[] = {"CDBFFT", "CSGFFT", "CDBScaledWindow", "CSGScaledWindow", "Spline", "SpInterp",
                               "CxMatrixMul"};
  for (size_t i = 0; i < std::size(entries); ++i) {
    *entries[i] = vqdynlib_getSymbol(library_, names[i], &status);
  }
  // It is looked up last with the same status, so a failure among the seven entries above leaves
  // it null too, and singleToneInfo then raises kEntryMissing.
  singleToneInfo_ = reinterpret_cast<SingleToneInfoFn>(vqdynlib_getSymbol(library_, "SingleToneInfo", &status));
}

AALProxy::~AALProxy() { unload(); }

// The entries are nulled before the library goes, and a second call finds library_ null and stops
// there.
void AALProxy::unload() noexcept {
  singleToneInfo_ = nullptr;
  cdbFft_ = csgFft_ = cdbScaledWindow_ = csgScaledWindow_ = spline_ = spInterp_ = cxMatrixMul_ = nullptr;
  if (library_ != nullptr) {
    vqdynlib_unload(library_);
    library_ = nullptr;
  }
}

void AALProxy::singleToneInfo(const std::vector<double>& samples, const double* sampleInterval,
                              const double* searchA, const double* searchB, double* frequency, double* second,
                              double* phase) const {
  if (singleToneInfo_ == nullptr) {
    vqerr::throwWithItems(kEntryMissing, VQERR_LOCATION_OF(kAALEntryMissing, VQ_COMPONENT_NAME),
                          [](vqerr::ElaborationWriter writer) { writer.addElaboration("SingleToneInfo"); });
  }
  const double search[2] = {*searchA, *searchB};
  const int32_t result =
      singleToneInfo_(samples.data(), samples.size(), search, frequency, second, phase, *sampleInterval);
  // Any non-negative result is success; the two codes below raise the failure without elaboration,
  // and any other negative code is written into the error text.
  if (result >= 0) {
    return;
  }
  if (result == -20999 || result == -20001) {
    vqerr::throwWithItems(kAnalysisFailed, VQERR_LOCATION_OF(kAALAnalysisFailed, VQ_COMPONENT_NAME),
                          [](vqerr::ElaborationWriter) {});
  }
  char text[48];
  vqerr::formatWith(text, sizeof text, "VQ AAL error %d", result);
  vqerr::throwWithItems(kAnalysisError, VQERR_LOCATION_OF(kAALError, VQ_COMPONENT_NAME),
                        [&](vqerr::ElaborationWriter writer) { writer.addElaboration(text); });
}

double roundToMultiple(const double* value, const double* step) { return std::round(*value / *step) * *step; }

}  // namespace rfaalproxy

// run is the length of the same-sign run ending at k, and resize keeps samples up to index k + 1 -
// run, the first of that run. Example: signs + - + + + + -, crossingsToSkip 1, minimumRun 3: the
// third crossing, at k = 5, ends a run of 4, so 3 samples stay. A long run with no crossing after
// it is never found.
void chopMissingEdge(uint64_t crossingsToSkip, uint64_t minimumRun, std::vector<double>& samples) {
  uint64_t run = 1;
  uint64_t crossings = 0;
  for (size_t k = 0; k + 1 < samples.size(); ++k) {
    if (std::signbit(samples[k]) != std::signbit(samples[k + 1])) {
      ++crossings;
      if (crossings > crossingsToSkip && run > minimumRun) {
        samples.resize(k + 2 - run);
        return;
      }
      run = 1;
    } else {
      ++run;
    }
  }
  VQ_KRELSYNC_RAISE(vqmxl::kErrorSoftwareFault, krelsynchal::kSoftwareFault, "chopMissingEdge", "Could not identify synchronization event.");
}

double computeMissingEdgeTime(const rfaalproxy::AALProxy& proxy, const double* sampleInterval,
                              const double* expectedFrequency, const double* tolerance,
                              const uint64_t* crossingsToSkip, std::vector<double>& samples) {
  const double f0 = *expectedFrequency;
  const double tol = *tolerance;
  const double dt = *sampleInterval;
  // half is the number of samples in a half period of the expected tone: f0 = 10 MHz and dt = 1 ns
  // give 50, so minimumRun is 75.
  const auto half = static_cast<uint64_t>(std::lround(1.0 / ((f0 + f0) * dt)));
  const auto minimumRun = static_cast<uint64_t>(std::lround(static_cast<double>(half) * 1.5));
  if (samples.empty()) {
    VQ_KRELSYNC_RAISE(vqapalerr_invalidParameter, vqerr::vqapalerr_invalidParameter, "computeMissingEdgeTime",
                       "No pulse injection data to evaluate.");
  }
  chopMissingEdge(*crossingsToSkip, minimumRun, samples);
  const double searchA = -1.0;
  const double searchB = 5.0;
  double f = 0.0;
  double second = 0.0;
  double p = 0.0;
  proxy.singleToneInfo(samples, sampleInterval, &searchA, &searchB, &f, &second, &p);
  // A NaN lies outside neither bound: it passes and gives a NaN time.
  if (f < (1.0 - tol) * f0 || f > (1.0 + tol) * f0) {
    VQ_KRELSYNC_RAISE(vqmxl::kErrorSoftwareFault, krelsynchal::kSoftwareFault, "computeMissingEdgeTime",
                       "Computed frequency is outside expected range.");
  }
  // Keeping p within one turn either way puts x below in [-1, 1], and in [0, 1] once it is
  // shifted.
  if (p < -360.0 || p > 360.0) {
    VQ_KRELSYNC_RAISE(vqmxl::kErrorSoftwareFault, krelsynchal::kSoftwareFault, "computeMissingEdgeTime",
                       "Computed phase is outside expected range.");
  }
  const double period = 1.0 / f;
  const double h = 0.5 * period;
  // e is the phase's offset into a half period, and r + e is the value of e plus whole half
  // periods nearest the kept length; one half period more is returned. Example: f = 10 MHz, p =
  // -90, 203 samples at 1 ns: e = 25 ns, span 178 ns rounds to 200 ns, result 275 ns.
  double x = p / -360.0;
  if (x < 0.0) {
    x += 1.0;
  }
  const double e = std::fmod(period * x, h);
  const double span = static_cast<double>(samples.size()) * dt - e;
  const double r = rfaalproxy::roundToMultiple(&span, &h);
  return r + e + h;
}
