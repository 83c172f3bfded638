// Routes to terminals outside the route library's chassis, declared for the
// test with vqsim_routeDeclareTerminal: a host exports one of the device's
// terminals to a foreign device's PFI line and to a subsystem-level name,
// through device_getContext and the routinghal_ exports only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/routing/host/RoutingHostSupport.h"
#include "vqsim_routing.h"

namespace {

using Lines = std::vector<std::string>;
using vqtest::HostStatus;

class RoutingForeignTerminal : public vqtest::RoutingHostFixture {
 protected:
  // Exports the device's DoneEvent to the destinations and applies; the code.
  int32_t exportDoneEvent(void* routing, const char* destinations) {
    HostStatus status;
    HAL(routinghal_deployExportSignal)(routing, ROUTINGHAL_DONE_EVENT, destinations, &status);
    HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_APPLY, &status);
    return status.code();
  }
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
