// A host of the shared library: libvq8217hal.so.1 is opened with dlopen and
// the trigger, data-path, timer and settings families are reached through
// device_open, device_getContext and the exports only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/support/HalLibrary.h"
#include "tests/support/HostStatus.h"
#include "vq8217hal_datapath.h"
#include "vq8217hal_device.h"
#include "vq8217hal_settingshal.h"
#include "vq8217hal_timer.h"
#include "vq8217hal_trig.h"

namespace {

using vqtest::halLibrary;
using vqtest::HostStatus;
using vqtest::jsonText;

class TimingHost : public vqtest::FpgaSimFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(halLibrary(), nullptr) << dlerror();
    FpgaSimFixture::SetUp();
  }
  void TearDown() override {
    if (device != nullptr) HAL(device_close)(device);
    FpgaSimFixture::TearDown();
  }
  // The device is opened only on the first call, with that call's subsystem; later calls reuse it.
  // The request log is cleared after each context is fetched, so lastCode sees only requests made
  // afterwards.
  void* context(const char* subsystem, int32_t id) {
    if (device == nullptr) {
      const std::string options = "{\"resourceName\": " + jsonText(resourceName) +
                                  ", \"deviceInterfacePath\": " + jsonText(devicePath) + "}";
      EXPECT_EQ(HAL(device_open)(options.c_str(), subsystem, &device), 0);
    }
    void* object = nullptr;
    EXPECT_EQ(HAL(device_getContext)(device, id, 0, &object), 0);
    vqsim_clearRequestLog();
    return object;
  }
  // Returns the code of the newest request-log entry. It expects at least one request since the
  // last context() call.
  static uint32_t lastCode() {
    uint32_t code = 0;
    EXPECT_EQ(vqsim_requestLogEntry(vqsim_requestLogSize() - 1, &code, nullptr, 0, nullptr, nullptr), 0);
    return code;
  }

  void* device = nullptr;
};

TEST_F(TimingHost, TheFamiliesWorkThroughTheirContexts) {
  void* trig = nullptr;
  ASSERT_EQ(HAL(trig_open)(nullptr, context("ai/0", DEVICE_CONTEXT_TRIGGER), &trig), 0);
  int32_t id = 0;
  ASSERT_EQ(HAL(trig_getTriggerID)(trig, "ai/0/ReferenceTrigger", &id), 0);
  EXPECT_EQ(id, -2);
  // The ID −2 reaches the trigger export as the unsigned value 0xFFFFFFFE.
  ASSERT_EQ(HAL(trig_sendSoftwareTrigger)(trig, static_cast<uint32_t>(id)), 0);
  EXPECT_EQ(lastCode(), 0x00205901u);

  void* datapath = nullptr;
  ASSERT_EQ(HAL(datapath_open)(nullptr, context("ai/0", DEVICE_CONTEXT_DATA_PATH), &datapath), 0);
  ASSERT_EQ(HAL(datapath_waitForDone)(datapath), 0);
  EXPECT_EQ(lastCode(), 0x00204611u);
  const uint64_t words[6] = {10, 0x80000000u, 12, 0x40000000u, 15, 0};
  double result = 0;
  // With a period of 1e-8 s, the expected 2.75e-8 s is 2.75 periods.
  ASSERT_EQ(HAL(datapath_computeReferenceSampleTimestamp)(datapath, words, 6, &result, 1.0e-8), 0);
  EXPECT_DOUBLE_EQ(result, 2.75e-8);

  void* timer = nullptr;
  ASSERT_EQ(HAL(timer_open)(nullptr, context("ai/0", DEVICE_CONTEXT_TIMER), &timer), 0);
  ASSERT_EQ(HAL(timer_sendMessage)(timer, 2), 0);
  EXPECT_EQ(lastCode(), 0x00205402u);

  // No 8277 LO module: no settings session, and the handle stays null.
  HostStatus status;
  void* settings = nullptr;
  // The open reports success in the status while leaving the handle null.
  HAL(settingsHal_open)(nullptr, context("ai/0", DEVICE_CONTEXT_LO_SETTINGS), &settings, &status);
  EXPECT_EQ(status.code(), 0);
  EXPECT_EQ(settings, nullptr);

  // The handles live within their device session.
  HAL(device_close)(device);
  // The pointer is cleared so that TearDown does not close the device a second time.
  device = nullptr;
  // After the device is closed, each family's handle refuses calls with INVALID_PARAMETER. Each
  // handle must still be closed on its own.
  EXPECT_EQ(HAL(trig_sendSoftwareTrigger)(trig, 1), VQ8217HAL_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(HAL(datapath_waitForDone)(datapath), VQ8217HAL_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(HAL(timer_sendMessage)(timer, 2), VQ8217HAL_ERROR_INVALID_PARAMETER);
  HAL(trig_close)(trig);
  HAL(datapath_close)(datapath);
  HAL(timer_close)(timer);
}

}  // namespace
