// Routes to terminals outside the route library's chassis, declared for the
// test with vqsim_routeDeclareTerminal: a host exports one of the device's
// terminals to a foreign device's PFI line and to a subsystem-level name,
// through device_getContext and the routinghal_ exports only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/routing/RouteStandIn.h"
#include "tests/support/HalLibrary.h"
#include "tests/support/HostStatus.h"
#include "vq8217hal_device.h"
#include "vq8217hal_routing.h"
#include "vqsim_routing.h"

namespace {

using Lines = std::vector<std::string>;
using vqtest::HostStatus;
using vqtest::halLibrary;
using vqtest::jsonText;

class RoutingForeignTerminal : public vqtest::FpgaSimFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(halLibrary(), nullptr) << dlerror();
    FpgaSimFixture::SetUp();
    standIn = &vqtest::RouteStandIn::present();
  }
  void TearDown() override {
    if (device != nullptr) HAL(device_close)(device);
    FpgaSimFixture::TearDown();
  }

  void* openRouting() {
    const std::string options = "{\"resourceName\": " + jsonText(resourceName) +
                                ", \"deviceInterfacePath\": " + jsonText(devicePath) + "}";
    EXPECT_EQ(HAL(device_open)(options.c_str(), "ai/0", &device), 0);
    void* context = nullptr;
    EXPECT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_ROUTING, 0, &context), 0);
    HostStatus status;
    void* handle = nullptr;
    HAL(routinghal_open)(nullptr, context, &handle, &status);
    EXPECT_EQ(status.code(), 0) << status.text();
    return handle;
  }

  // Exports the device's DoneEvent to the destinations and applies; the code.
  int32_t exportDoneEvent(void* routing, const char* destinations) {
    HostStatus status;
    HAL(routinghal_deployExportSignal)(routing, ROUTINGHAL_DONE_EVENT, destinations, &status);
    HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_APPLY, &status);
    return status.code();
  }

  const vqtest::RouteStandIn* standIn = nullptr;
  void* device = nullptr;
};

TEST_F(RoutingForeignTerminal, AnExportReachesDeclaredTerminalsOfOtherDevicesAndSubsystems) {
  void* routing = openRouting();
  // Undeclared, a foreign terminal is unknown to the chassis.
  EXPECT_EQ(exportDoneEvent(routing, "/Other/PFI1"), VQROCOSIM_UNKNOWN_TERMINAL);
  EXPECT_EQ(standIn->routeCount(VQROCOSIM_ANY_STATE), 0u);
  standIn->clearCallLog();

  ASSERT_EQ(vqsim_routeDeclareTerminal("/Other/PFI1"), 0);
  ASSERT_EQ(vqsim_routeDeclareTerminal("/Rx1/ai/0/PFI0"), 0);
  EXPECT_EQ(vqsim_routeTerminalDeclared("/other/pfi1"), 1) << "any letter case";
  ASSERT_EQ(exportDoneEvent(routing, "/Other/PFI1,/Rx1/ai/0/PFI0"), 0);
  EXPECT_EQ(standIn->routeCount(VQROCOSIM_PROGRAMMED), 2u);
  Lines calculations;
  for (const std::string& line : standIn->takeCalls()) {
    if (line.rfind("calculateRoute", 0) == 0) calculations.push_back(line);
  }
  EXPECT_EQ(calculations, (Lines{"calculateRoute s1 /vqsim0/ai/0/DoneEvent /Other/PFI1 a2 r1 programmed",
                                 "calculateRoute s1 /vqsim0/ai/0/DoneEvent /Rx1/ai/0/PFI0 a3 r2 programmed"}));

  // A reset tears the routes down; the foreign device takes no part in it.
  HostStatus status;
  HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_RESET, &status);
  EXPECT_EQ(status.code(), 0) << status.text();
  EXPECT_EQ(standIn->routeCount(VQROCOSIM_PROGRAMMED), 0u);
}

TEST_F(RoutingForeignTerminal, DeclarationsAreCheckedRemovedAndForgottenOnReset) {
  for (const char* bad : {"Other/PFI1", "/Other", "/Other/", "//PFI1", ""}) {
    EXPECT_EQ(vqsim_routeDeclareTerminal(bad), -EINVAL) << bad;
  }
  EXPECT_EQ(vqsim_routeDeclareTerminal(nullptr), -EINVAL);
  EXPECT_EQ(vqsim_routeDeclareTerminal(("/Other/" + std::string(300, 'P')).c_str()), -EINVAL);

  ASSERT_EQ(vqsim_routeDeclareTerminal("/Other/PFI1"), 0);
  ASSERT_EQ(vqsim_routeRemoveTerminal("/OTHER/PFI1"), 0);
  EXPECT_EQ(vqsim_routeTerminalDeclared("/Other/PFI1"), 0);
  EXPECT_EQ(vqsim_routeRemoveTerminal("/Other/PFI1"), -ENOENT);

  ASSERT_EQ(vqsim_routeDeclareTerminal("/Other/PFI2"), 0);
  ASSERT_EQ(vqsim_reset(), 0);
  EXPECT_EQ(vqsim_routeTerminalDeclared("/Other/PFI2"), 0);
}

}  // namespace
