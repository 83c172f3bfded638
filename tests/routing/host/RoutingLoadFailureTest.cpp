// The route library failing to load by name, as the simulated platform makes
// it fail: the routing family reports the loader's failure through the
// exports, and loads it again once the fault is gone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/routing/RouteStandIn.h"
#include "tests/support/HalLibrary.h"
#include "tests/support/HostStatus.h"
#include "vq8217hal_device.h"
#include "vq8217hal_routing.h"
#include "vqsim_lib.h"

namespace {

using vqtest::halLibrary;
using vqtest::HostStatus;
using vqtest::jsonText;

class RoutingLoadFailure : public vqtest::FpgaSimFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(halLibrary(), nullptr) << dlerror();
    FpgaSimFixture::SetUp();
    standIn = &vqtest::RouteStandIn::present();
  }
  void TearDown() override {
    vqsim_libFailLoad("libvqrocoapi.so.1", 0);
    FpgaSimFixture::TearDown();
  }

  // Routes a start trigger on a fresh device session; the status of applying it.
  int32_t applyOnce(std::string* text) {
    const std::string options = "{\"resourceName\": " + jsonText(resourceName) +
                                ", \"deviceInterfacePath\": " + jsonText(devicePath) + "}";
    void* device = nullptr;
    EXPECT_EQ(HAL(device_open)(options.c_str(), "ai/0", &device), 0);
    void* context = nullptr;
    EXPECT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_ROUTING, 0, &context), 0);
    HostStatus status;
    void* routing = nullptr;
    HAL(routinghal_open)(nullptr, context, &routing, &status);
    HAL(routinghal_deployImportSignal)(routing, ROUTINGHAL_START_TRIGGER, "/vqsim0/PFI0", &status);
    HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_APPLY, &status);
    const int32_t code = status.code();
    *text = status.text();
    HAL(device_close)(device);
    return code;
  }

  const vqtest::RouteStandIn* standIn = nullptr;
};

TEST_F(RoutingLoadFailure, ARouteLibraryThatDoesNotLoadIsTheLoadersFailure) {
  ASSERT_EQ(vqsim_libFailLoad("libvqrocoapi.so.1", 1), 0);
  std::string text;
  EXPECT_EQ(applyOnce(&text), -52005);
  EXPECT_NE(text.find("failed to vqdynlib_load library"), std::string::npos) << text;
  EXPECT_NE(text.find("libvqrocoapi.so.1: cannot open shared object file"), std::string::npos) << text;
  EXPECT_TRUE(standIn->calls().empty());

  ASSERT_EQ(vqsim_libFailLoad("libvqrocoapi.so.1", 0), 0);
  EXPECT_EQ(applyOnce(&text), 0) << text;
  EXPECT_FALSE(standIn->calls().empty());
}

TEST_F(RoutingLoadFailure, NamesThatCannotBeAFileNameAreRefused) {
  EXPECT_EQ(vqsim_libFailLoad(nullptr, 1), -EINVAL);
  EXPECT_EQ(vqsim_libFailLoad("", 1), -EINVAL);
  EXPECT_EQ(vqsim_libFailLoad("/usr/lib/libvqrocoapi.so.1", 1), -EINVAL);
}

}  // namespace
