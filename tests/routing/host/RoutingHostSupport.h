// What the routing host tests share: the built library opened with dlopen,
// the simulated platform with the route library stand-in, and a device
// session with the routing family opened on it through the exports.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/routing/RouteStandIn.h"
#include "tests/support/HalLibrary.h"
#include "tests/support/HostStatus.h"
#include "vq8217hal_device.h"
#include "vq8217hal_routing.h"

namespace vqtest {

class RoutingHostFixture : public FpgaSimFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(halLibrary(), nullptr) << dlerror();
    FpgaSimFixture::SetUp();
    standIn = &RouteStandIn::present();
  }
  void TearDown() override {
    if (device != nullptr) HAL(device_close)(device);
    device = nullptr;
    FpgaSimFixture::TearDown();
  }

  // Opens a device session on the subsystem (into device) and the routing
  // family on it.
  void* openRouting(const char* subsystem = "ai/0") {
    const std::string options = "{\"resourceName\": " + jsonText(resourceName) +
                                ", \"deviceInterfacePath\": " + jsonText(devicePath) + "}";
    EXPECT_EQ(HAL(device_open)(options.c_str(), subsystem, &device), 0);
    void* context = nullptr;
    EXPECT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_ROUTING, 0, &context), 0);
    HostStatus status;
    void* handle = nullptr;
    HAL(routinghal_open)(nullptr, context, &handle, &status);
    EXPECT_EQ(status.code(), 0) << status.text();
    EXPECT_NE(handle, nullptr);
    return handle;
  }

  const RouteStandIn* standIn = nullptr;
  void* device = nullptr;
};

}  // namespace vqtest
