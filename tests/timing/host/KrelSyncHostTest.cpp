// A host of the shared library reaches trigger-clock synchronization through
// device_open, device_getContext and the krelsync_ exports only; the
// pulse-injection kind finds the analysis library at run time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/support/HalLibrary.h"
#include "vq8217hal_device.h"
#include "vq8217hal_krelsync.h"
#include "vqsim_krelsync.h"
#include "vqsim_lib.h"

namespace {

using vqtest::halLibrary;
using vqtest::jsonText;

// Every test opens one device through the dynamically loaded HAL library; SetUp fails first with
// the dlerror text if that library could not be loaded.
class KrelSyncHost : public vqtest::FpgaSimFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(halLibrary(), nullptr) << dlerror();
    FpgaSimFixture::SetUp();
  }
  // The device opened by open() is closed before the fixture's own teardown runs.
  void TearDown() override {
    if (device != nullptr) HAL(device_close)(device);
    FpgaSimFixture::TearDown();
  }
  // Sets the simulated synchronization kind for the resource, opens the device on "ai/0", takes
  // its KREL_SYNC context and opens a krelsync handle on it. It uses EXPECT rather than ASSERT
  // because gtest's ASSERT macros need a void function, so a failed step yields a null handle that
  // the callers check.
  void* open(uint32_t kind) {
    EXPECT_EQ(vqsim_krelsyncSetKind(resourceName.c_str(), kind), 0);
    const std::string options = "{\"resourceName\": " + jsonText(resourceName) + ", \"deviceInterfacePath\": " +
                                jsonText(devicePath) + ", \"sessionUID\": \"u\", \"bitfilePath\": " +
                                jsonText(vqtest::kBitfile) + "}";
    EXPECT_EQ(HAL(device_open)(options.c_str(), "ai/0", &device), 0);
    void* object = nullptr;
    EXPECT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_KREL_SYNC, 0, &object), 0);
    void* handle = nullptr;
    EXPECT_EQ(HAL(krelsync_open)(nullptr, object, &handle), 0);
    return handle;
  }

  void* device = nullptr;
};

TEST_F(KrelSyncHost, DevicesConfigureCalibrateAndMeasure) {
  // Kind 2 is the kind whose fine adjustment is unsupported, as the call below shows.
  void* sync = open(2);
  ASSERT_NE(sync, nullptr);
  const uint32_t values[] = {4, 5};
  ASSERT_EQ(HAL(krelsync_configureKrel)(sync, 2, 2), 0);
  ASSERT_EQ(HAL(krelsync_configureTriggerSynchronization)(sync, 2, values), 0);
  ASSERT_EQ(HAL(krelsync_enableKrelMeasurement)(sync), 0);
  ASSERT_EQ(HAL(krelsync_sendSyncPulse)(sync), 0);
  ASSERT_EQ(HAL(krelsync_calibrateTDC)(sync), 0);
  // 50 periods of 10 ns, 2 of 6.4 ns, and the fine count of setting 5 (five 6.4 ns periods).
  ASSERT_EQ(vqsim_krelsyncSetStretcher(resourceName.c_str(), 50, 2, 38), 0);
  double skew = 0.0;
  ASSERT_EQ(HAL(krelsync_readKrelMeasurement)(sync, 0, 2.0e-7, &skew), 0);
  // Worked value: 5.0e-7 − 5/1.5625e8 = 5.0e-7 − 3.2e-8 = 4.68e-7, and 2.0e-7 − 2/1.5625e8 =
  // 2.0e-7 − 1.28e-8 = 1.872e-7, so the expected skew is about 6.552e-7 s.
  EXPECT_NEAR(skew, (5.0e-7 - 5 / 1.5625e8) + (2.0e-7 - 2 / 1.5625e8), 1e-15);
  ASSERT_EQ(HAL(krelsync_applyCoarseAdjustment)(sync, 1, 2), 0);
  ASSERT_EQ(HAL(krelsync_applyMediumAdjustment)(sync, 3), 0);
  EXPECT_EQ(HAL(krelsync_applyFineAdjustment)(sync, 1), VQ8217HAL_ERROR_FEATURE_UNSUPPORTED);
  ASSERT_EQ(HAL(krelsync_disableKrelMeasurement)(sync), 0);
  HAL(krelsync_close)(sync);
  EXPECT_EQ(HAL(krelsync_sendSyncPulse)(sync), 0) << "a close leaves the handle working";
}

TEST_F(KrelSyncHost, PulseInjectionCallsTheAnalysisLibrary) {
  void* sync = open(1);
  ASSERT_NE(sync, nullptr);
  // A flat run of 200 samples, all at 1000, with no transition.
  std::vector<int32_t> samples(200, 1000);
  ASSERT_EQ(vqsim_krelsyncSetInjection(resourceName.c_str(), samples.data(), samples.size(), 0, 0), 0);
  ASSERT_EQ(HAL(krelsync_configureKrel)(sync, 1, 1), 0);
  double skew = 0.0;
  // No edge at all: the search fails before the library is asked.
  EXPECT_EQ(HAL(krelsync_readKrelMeasurement)(sync, 0, 1.0e-7, &skew), -1074097800);
  // A train with a long run: the library answers (here as scripted).
  samples.assign(2000, 0);
  // A square wave with 50 samples at 1000 and then 50 at −1000, repeated. Indices 1950 to 1999 are
  // the last low half, so the vector ends at −1000.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 50) % 2 == 0 ? 1000 : -1000;
  // Adds 100 more of the last value, making a final low run of 150 samples. The pushed +1000 then
  // closes it with one last edge, for 2101 samples in all.
  samples.insert(samples.end(), 100, samples.back());
  samples.push_back(-samples.back());
  ASSERT_EQ(vqsim_krelsyncSetInjection(resourceName.c_str(), samples.data(), samples.size(), 0, 0), 0);
  // The analysis library's SingleToneInfo is scripted to answer −20001, and the read then returns
  // a different code from that scripted value.
  ASSERT_EQ(vqsim_libScriptResult("VQ_AAL", "SingleToneInfo", 0, -20001), 0);
  EXPECT_EQ(HAL(krelsync_readKrelMeasurement)(sync, 0, 1.0e-7, &skew), -1074134954);
  HAL(krelsync_close)(sync);
}

}  // namespace
