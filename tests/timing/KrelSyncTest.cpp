// The krelsync_ family over device sessions on the simulated platform: the
// context's build, the requests each export sends, the refusals made before
// any request, and each measurement kind's skew from simulated readings.
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/Sanitizers.h"
#include "tests/timing/KrelSyncTestSupport.h"
#include "timing/rfaalproxy/AALProxy.h"
#include "vqsim_lib.h"

namespace vqtest {
namespace {

constexpr double kSampleStep = 2.0e-10;
constexpr double kConverterClock = 2.4e-9;

class KrelSyncTest : public KrelSyncFixture {};

TEST_F(KrelSyncTest, TheContextNeedsTheKernelsSynchronizationInterface) {
  // Without a bitfile nothing was checked: no session and no request, every time.
  auto plain = openDevice(1);
  void* object = reinterpret_cast<void*>(1);
  ASSERT_EQ(contextOf(*plain, 19, &object), 0);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(requestCount(), 0u);
  // The absent object opens as a null handle, which every call refuses.
  void* none = nullptr;
  EXPECT_EQ(krelsync_open(nullptr, nullptr, &none), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(krelsync_enableKrelMeasurement(none), kInvalid);

  for (uint32_t kind : {1u, 2u}) {
    openSyncDevice(kind);
    void* first = nullptr;
    ASSERT_EQ(contextOf(*device, 19, &first), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{kKrelSubSession, kKrelKind, kKrelParameters}));
    EXPECT_EQ(pathOf(0), pathBytes({static_cast<uint16_t>(kind == 1 ? 2401 : 2400)}));
    // The converter's record goes out with its size and version set.
    uint8_t record[48] = {};
    size_t size = 0;
    ASSERT_EQ(vqsim_requestLogPointee(2, "parameters", record, sizeof record, &size), 0);
    EXPECT_EQ(size, 48u);
    EXPECT_EQ(at<uint32_t>(std::vector<uint8_t>(record, record + 48), 0), 48u);
    EXPECT_EQ(at<uint32_t>(std::vector<uint8_t>(record, record + 48), 4), 1u);
    vqsim_clearRequestLog();
    void* again = nullptr;
    ASSERT_EQ(contextOf(*device, 19, &again), 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(requestCount(), 0u);
  }
}

TEST_F(KrelSyncTest, AKindTheLibraryDoesNotKnowOrAFailedQueryFailsTheContext) {
  ASSERT_EQ(vqsim_krelsyncSetKind(resourceName.c_str(), 3), 0);
  openSyncDevice();
  void* object = nullptr;
  EXPECT_EQ(contextOf(*device, 19, &object), kSoftwareFaultCode);
  // Nothing was kept: the next request starts over.
  EXPECT_EQ(contextOf(*device, 19, &object), kSoftwareFaultCode);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kKrelSubSession, kKrelKind, kKrelSubSession, kKrelKind}));

  vqsim_setKernelStatus(kKrelKind, kKernelFailure);
  EXPECT_EQ(contextOf(*device, 19, &object), kKernelFailure);
  vqsim_setKernelStatus(kKrelKind, 0);
  vqsim_setKernelStatus(kKrelSubSession, kKernelFailure);
  EXPECT_EQ(contextOf(*device, 19, &object), kKernelFailure);
}

TEST_F(KrelSyncTest, CommandsGoToTheKernelAsGiven) {
  openSync(0);
  EXPECT_EQ(krelsync_configureKrel(handle, 3, 5), 0);
  const uint32_t values[] = {0xA1, 0xB2, 0xC3};
  EXPECT_EQ(krelsync_configureTriggerSynchronization(handle, 3, values), 0);
  EXPECT_EQ(krelsync_configureTriggerSynchronization(handle, 0, nullptr), 0);
  EXPECT_EQ(krelsync_enableKrelMeasurement(handle), 0);
  EXPECT_EQ(krelsync_sendSyncPulse(handle), 0);
  EXPECT_EQ(krelsync_disableKrelMeasurement(handle), 0);
  EXPECT_EQ(krelsync_applyMediumAdjustment(handle, 77), 0);
  EXPECT_EQ(krelsync_applyCoarseAdjustment(handle, 9, 0xFFFFFFFF), 0);
  // Neither sends anything on this kind.
  EXPECT_EQ(krelsync_setConverterDelayInSeconds(handle, 1.0e-9), 0);
  EXPECT_EQ(krelsync_calibrateTDC(handle), 0);

  const auto sent = requests();
  ASSERT_EQ(sent.size(), 9u);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kKrelConfigure, kKrelTriggerSync, kKrelTriggerSync, kKrelTriggerSync,
                                            kKrelEnable, kKrelPulse, kKrelDisable, kKrelMedium, kKrelCoarse}));
  EXPECT_EQ(at<uint32_t>(sent[0].input, 0), 3u);
  EXPECT_EQ(at<uint32_t>(sent[0].input, 4), 5u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(at<uint32_t>(sent[1 + i].input, 0), i);
    EXPECT_EQ(at<uint32_t>(sent[1 + i].input, 4), values[i]);
  }
  EXPECT_EQ(at<uint32_t>(sent[7].input, 0), 77u);
  EXPECT_EQ(at<uint32_t>(sent[8].input, 0), 9u);
  EXPECT_EQ(at<uint32_t>(sent[8].input, 4), 0xFFFFFFFFu);
}

TEST_F(KrelSyncTest, RefusalsComeBeforeAnyRequest) {
  openSync(0);
  double out = 0.0;
  // Fine adjustment is not supported, whatever the handle.
  EXPECT_EQ(krelsync_applyFineAdjustment(nullptr), -52002);
  EXPECT_EQ(krelsync_applyFineAdjustment(handle, 1u, 2u), -52002);
  EXPECT_EQ(krelsync_configureKrel(nullptr, 1, 1), kInvalid);
  EXPECT_EQ(krelsync_configureTriggerSynchronization(handle, 2, nullptr), kInvalid);
  // The result address is tested before the divisor; no measurement before configureKrel.
  std::string text;
  const vqerr::boundary::CallScope scope;
  auto* session = vq8217hal::krelsyncSessionFromHandle(handle);
  EXPECT_EQ(syncCodeOf([&] { session->readKrelMeasurement(0, 8.0e-8, nullptr); }, &text), kInvalid);
  EXPECT_NE(text.find("\"KrelSyncSession\":\"syncMeasurementInSeconds is NULL\""), std::string::npos) << text;
  EXPECT_EQ(syncCodeOf([&] { session->readKrelMeasurement(0, 8.0e-8, &out); }, &text), kInvalid);
  EXPECT_NE(text.find("\"KrelSyncSession\":\"_krelDivisor is not greater than 0\""), std::string::npos) << text;
  // The delay is only stored, whatever its value.
  EXPECT_EQ(krelsync_setConverterDelayInSeconds(handle, NAN), 0);
  EXPECT_EQ(requestCount(), 0u);

  // A failed configureKrel leaves the divisor at 0.
  vqsim_setKernelStatus(kKrelConfigure, kKernelFailure);
  EXPECT_EQ(krelsync_configureKrel(handle, 3, 5), kKernelFailure);
  EXPECT_EQ(krelsync_readKrelMeasurement(handle, 0, 8.0e-8, &out), kInvalid);
  vqsim_setKernelStatus(kKrelConfigure, 0);
  ASSERT_EQ(krelsync_configureKrel(handle, 3, 5), 0);
  // A failed trigger synchronization value stops the loop.
  vqsim_clearRequestLog();
  vqsim_setKernelStatus(kKrelTriggerSync, kKernelFailure);
  const uint32_t values[] = {1, 2, 3};
  EXPECT_EQ(krelsync_configureTriggerSynchronization(handle, 3, values), kKernelFailure);
  EXPECT_EQ(requestCount(), 1u);
  // A count beyond 32 bits is not refused: the loop starts (indexes go as
  // their low 32 bits). The array is reserved, not backed; only its first
  // element is read before the kernel's failure ends the loop.
  const uint64_t beyond = (uint64_t{1} << 32) + 1;
  void* many = mmap(nullptr, beyond * sizeof(uint32_t), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (many != MAP_FAILED) {
    vqsim_clearRequestLog();
    EXPECT_EQ(krelsync_configureTriggerSynchronization(handle, beyond, static_cast<const uint32_t*>(many)),
              kKernelFailure);
    EXPECT_EQ(requestCount(), 1u);
    munmap(many, beyond * sizeof(uint32_t));
  }

  // A close leaves the handle working until the device session closes.
  krelsync_close(handle);
  EXPECT_EQ(krelsync_sendSyncPulse(handle), 0);
  EXPECT_EQ(krelsync_sendSyncPulse(nullptr), kInvalid);
  handle = nullptr;
}

TEST_F(KrelSyncTest, TheTimeToDigitalKindGivesTheSkewOfItsReadings) {
  // start 10 and stop 3 (integers), coarse count 5.
  const vq8217hal_FxpValue start = fxpValue(10, 0, 16, 16);
  const vq8217hal_FxpValue stop = fxpValue(3, 0, 16, 16);
  ASSERT_EQ(vqsim_krelsyncSetFineReading(resourceName.c_str(), &start, &stop, 5), 0);
  openSync(0);
  ASSERT_EQ(krelsync_configureKrel(handle, 3, 5), 0);
  vqsim_clearRequestLog();
  double skew = 0.0;
  ASSERT_EQ(krelsync_readKrelMeasurement(handle, 0x42, 8.0e-8, &skew), 0);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kKrelFine}));
  EXPECT_EQ(at<uint32_t>(requests()[0].input, 0), 0x42u);
  // The defaults: a 4.0e7 x 496 / 135 Hz measurement clock and a 9-cycle
  // start offset at 100 MHz; the stop clock period is 8.0e-8 / 8.
  const double mclk = 135.0 / (4.0e7 * 496.0);
  const double base = 5 * 1.0e-8 + (mclk * 10 - (mclk * 3 - 9.0e-8));
  EXPECT_NEAR(base, 1.8763e-7, 1e-11);
  EXPECT_DOUBLE_EQ(skew, base - 2 * 8.0e-8);
  EXPECT_NEAR(skew, 2.7631e-8, 1e-12);
  // The converter refuses only a period at or below zero, after the reading;
  // a NaN period is computed with and gives a NaN skew.
  vqsim_clearRequestLog();
  EXPECT_EQ(krelsync_readKrelMeasurement(handle, 0, -8.0e-8, &skew), kInvalid);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kKrelFine}));
  ASSERT_EQ(krelsync_readKrelMeasurement(handle, 0, NAN, &skew), 0);
  EXPECT_TRUE(std::isnan(skew));
}

TEST_F(KrelSyncTest, TheConvertersOwnParametersReplaceTheDefaults) {
  // valid, 6 start cycles at 2.0e8 / 2 Hz, measurement clock 5.0e7 x 500 / 100.
  uint32_t record[12] = {48, 1, 1, 0, 6, 0, 500, 100, 50000000, 1, 200000000, 2};
  ASSERT_EQ(vqsim_krelsyncSetParameters(resourceName.c_str(), record, sizeof record), 0);
  const vq8217hal_FxpValue start = fxpValue(0x3, 0, 8, 7);  // 1.5
  const vq8217hal_FxpValue stop = fxpValue(0x1, 0, 8, 7);   // 0.5
  ASSERT_EQ(vqsim_krelsyncSetFineReading(resourceName.c_str(), &start, &stop, 2), 0);
  openSync(0);
  ASSERT_EQ(krelsync_configureKrel(handle, 2, 2), 0);
  double skew = 0.0;
  ASSERT_EQ(krelsync_readKrelMeasurement(handle, 0, 4.0e-8, &skew), 0);
  const double mclk = 100.0 / (5.0e7 * 500.0);
  const double base = 2 * 1.0e-8 + (mclk * 1.5 - (mclk * 0.5 - 11.0 / 1.0e8));
  EXPECT_DOUBLE_EQ(skew, base - 2 * 4.0e-8);

  // A zero numerator gives a rate of 0: the session is not built. A zero
  // denominator gives an infinite rate, which passes.
  const std::pair<size_t, int32_t> zeroed[] = {{8, kInvalid}, {10, kInvalid}, {9, 0}, {11, 0}};
  for (const auto& [field, code] : zeroed) {
    uint32_t changed[12] = {48, 1, 1, 0, 6, 0, 500, 100, 50000000, 1, 200000000, 2};
    changed[field] = 0;
    ASSERT_EQ(vqsim_krelsyncSetParameters(resourceName.c_str(), changed, sizeof changed), 0);
    openSyncDevice();
    void* object = nullptr;
    EXPECT_EQ(contextOf(*device, 19, &object), code) << field;
  }
}

TEST_F(KrelSyncTest, ThePulseStretcherKindMeasuresAfterItsCalibration) {
  openSync(2);
  ASSERT_EQ(krelsync_configureKrel(handle, 1, 1), 0);
  ASSERT_EQ(vqsim_krelsyncSetStretcher(resourceName.c_str(), 100, 3, 23), 0);
  double skew = 0.0;
  const vqerr::boundary::CallScope scope;
  auto* session = vq8217hal::krelsyncSessionFromHandle(handle);
  std::string text;
  EXPECT_EQ(syncCodeOf([&] { session->readKrelMeasurement(0, 1.0e-7, &skew); }, &text), kSoftwareFaultCode);
  EXPECT_NE(text.find("\"computeMeasurement\":\"No TDC calibration coefficients found.\""), std::string::npos);

  // A failed calibration keeps the session uncalibrated.
  vqsim_setKernelStatus(kKrelCalibration, kKernelFailure);
  EXPECT_EQ(krelsync_calibrateTDC(handle), kKernelFailure);
  EXPECT_EQ(krelsync_readKrelMeasurement(handle, 0, 1.0e-7, &skew), kSoftwareFaultCode);
  vqsim_setKernelStatus(kKrelCalibration, 0);

  vqsim_clearRequestLog();
  ASSERT_EQ(krelsync_calibrateTDC(handle), 0);
  ASSERT_EQ(codes(), (std::vector<uint32_t>{kKrelCalibration}));
  EXPECT_EQ(at<uint32_t>(requests()[0].input, 16), 1400u);
  std::vector<uint8_t> settings(1400);
  size_t size = 0;
  ASSERT_EQ(vqsim_requestLogPointee(0, "settings", settings.data(), settings.size(), &size), 0);
  ASSERT_EQ(size, 1400u);
  for (size_t i = 0; i < settings.size(); i += 199) EXPECT_EQ(settings[i], i / 200 + 1) << i;

  // The fine count 23 is setting 3's reading: the polynomial maps it to
  // three 6.4 ns periods. a = 100 periods of 10 ns, b = 3 of 6.4 ns.
  ASSERT_EQ(krelsync_readKrelMeasurement(handle, 0, 1.0e-7, &skew), 0);
  EXPECT_NEAR(skew, (1.0e-6 - 3 / 1.5625e8) + (1.0e-7 - 3 / 1.5625e8), 1e-15);

  // Readings that cannot tell the settings apart determine no polynomial:
  // its non-finite coefficients replace the old ones all the same.
  const uint64_t flat[7] = {5, 5, 5, 5, 5, 5, 5};
  ASSERT_EQ(vqsim_krelsyncSetCalibration(resourceName.c_str(), flat), 0);
  EXPECT_EQ(krelsync_calibrateTDC(handle), 0);
  double again = 0.0;
  ASSERT_EQ(krelsync_readKrelMeasurement(handle, 0, 1.0e-7, &again), 0);
  EXPECT_FALSE(std::isfinite(again));
}

// Injected pulses seen by the converter: a tone of `frequency` whose edges
// stop after the `edge`-th rising crossing (the level holds, then drops),
// as 18-bit samples; *lastEdge is that crossing's time.
std::vector<int32_t> injectedPulses(double frequency, double phaseRadians, int edge, double* lastEdge) {
  const double omega = 2.0 * std::numbers::pi * frequency;
  *lastEdge = (2.0 * std::numbers::pi * edge - phaseRadians) / omega;
  const auto afterEdge = static_cast<size_t>(std::floor(*lastEdge / kSampleStep)) + 1;
  std::vector<int32_t> samples;
  for (size_t k = 0; k <= afterEdge; ++k) {
    samples.push_back(converterSample(0.9 * std::sin(omega * k * kSampleStep + phaseRadians), k % 3 ? 0xFFFC0000u : 0));
  }
  samples.insert(samples.end(), 150, converterSample(0.5));
  samples.insert(samples.end(), 50, converterSample(-0.5));
  return samples;
}

TEST_F(KrelSyncTest, ThePulseInjectionKindFindsTheMissingEdge) {
  double lastEdge = 0.0;
  const double frequency = 5.03e7;
  const std::vector<int32_t> samples = injectedPulses(frequency, 0.7, 22, &lastEdge);
  ASSERT_EQ(vqsim_krelsyncSetInjection(resourceName.c_str(), samples.data(), samples.size(), 7, 3), 0);
  openSync(1);
  ASSERT_EQ(krelsync_configureKrel(handle, 4, 4), 0);
  ASSERT_EQ(krelsync_setConverterDelayInSeconds(handle, 1.5e-9), 0);
  EXPECT_EQ(requestCount(), 1u);
  vqsim_clearRequestLog();
  double skew = 0.0;
  ASSERT_EQ(krelsync_readKrelMeasurement(handle, 0, 1.0e-7, &skew), 0);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kKrelSampleCount, kKrelSamples}));
  EXPECT_EQ(at<uint32_t>(requests()[1].input, 8), samples.size());
  // The missing edge is the falling one half a period after the last edge.
  const double missingEdge = lastEdge + 0.5 / frequency;
  const double t = (samples.size() - 1) * kSampleStep;
  const double expected =
      (t - missingEdge) + (7 * kConverterClock + 1.5e-9) + (1.0e-7 - 3 * kConverterClock) - 1.0e-8;
  EXPECT_NEAR(skew, expected, 1e-13);

  // The analysis library's failures reach the caller.
  const std::pair<int32_t, int32_t> failures[] = {{-20001, -1074134954}, {-20999, -1074134954}, {-7, -1074134951}};
  for (const auto& [result, code] : failures) {
    ASSERT_EQ(vqsim_libScriptResult("VQ_AAL", "SingleToneInfo", 0, result), 0);
    EXPECT_EQ(krelsync_readKrelMeasurement(handle, 0, 1.0e-7, &skew), code) << result;
  }
  // No samples: nothing to measure.
  ASSERT_EQ(vqsim_krelsyncSetInjection(resourceName.c_str(), nullptr, 0, 0, 0), 0);
  EXPECT_EQ(krelsync_readKrelMeasurement(handle, 0, 1.0e-7, &skew), kSoftwareFaultCode);
  // Any other count is a buffer of that many samples: one the process cannot
  // have is memory full, not a refused count. Shown in a child whose address
  // space is capped; not under a sanitizer's allocator, which reserves its
  // address space up front and stops the process where the allocation would
  // fail.
  if (!underSanitizerAllocator()) {
    const auto measureCapped = [this] {
      const uint32_t large[2] = {0x80000000u, 0};
      if (vqsim_queueReply(kKrelSampleCount, large, sizeof large) != 0) return 2;
      long pages = 0;
      if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
      }
      const rlim_t cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{1} << 30);
      const rlimit limit{cap, cap};
      if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) return 3;
      double result = 0.0;
      return krelsync_readKrelMeasurement(handle, 0, 1.0e-7, &result) == -52000 ? 0 : 1;
    };
    EXPECT_EXIT(_exit(measureCapped()), ::testing::ExitedWithCode(0), "");
  }
  // A train without a missing edge.
  const std::vector<int32_t> steady(samples.begin(), samples.begin() + 1000);
  ASSERT_EQ(vqsim_krelsyncSetInjection(resourceName.c_str(), steady.data(), steady.size(), 0, 0), 0);
  EXPECT_EQ(krelsync_readKrelMeasurement(handle, 0, 1.0e-7, &skew), kAnalysisSoftwareFault);
}

// Once the analysis library has gone (at the library's end, which leaves
// the process-wide proxy without its library), a measurement whose samples
// fail before the library would be asked gives that failure, as at any
// time; one whose samples reach the library finds its entry missing. The
// session serves its other calls as before. Shown in a child, whose proxy
// alone loses its library.
TEST_F(KrelSyncTest, AfterTheAnalysisLibraryWentSamplesThatFailBeforeItGiveTheirOwnFailure) {
  double lastEdge = 0.0;
  const std::vector<int32_t> pulses = injectedPulses(5.03e7, 0.7, 22, &lastEdge);
  const std::vector<int32_t> steady(pulses.begin(), pulses.begin() + 1000);  // no missing edge
  openSync(1);
  ASSERT_EQ(krelsync_configureKrel(handle, 4, 4), 0);
  const auto measureAfterTheEnd = [&] {
    rfaalproxy::AALProxy::instance().unload();
    const struct {
      const std::vector<int32_t>* samples;
      int32_t code;
    } cases[] = {{&steady, kAnalysisSoftwareFault}, {&pulses, -1074135031}, {&steady, kAnalysisSoftwareFault}};
    int result = 0;
    for (const auto& c : cases) {
      ++result;
      if (vqsim_krelsyncSetInjection(resourceName.c_str(), c.samples->data(), c.samples->size(), 7, 3) != 0) {
        return 10 + result;
      }
      const size_t calls = vqsim_libCallLogSize();
      double skew = 0.0;
      if (krelsync_readKrelMeasurement(handle, 0, 1.0e-7, &skew) != c.code) return result;
      if (vqsim_libCallLogSize() != calls) return 20 + result;  // the library was asked
    }
    return krelsync_configureKrel(handle, 1, 1) == 0 ? 0 : 30;
  };
  EXPECT_EXIT(_exit(measureAfterTheEnd()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vqtest
