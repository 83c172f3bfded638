// The routing context (25) of device sessions over the simulated platform.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "routing/RoutingHALImpl/RoutingHALSession.h"
#include "status/errors/Exception.h"
#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/routing/RouteStandIn.h"

namespace {

using vq8217hal::AcqDeviceSession;
using vq8217hal::GenDeviceSession;
using vq8217hal::makeSubsystemInstance;
using vqtest::jsonText;

// Used only as the bitfilePath of the LO module's options.
constexpr const char* kBitfile = VQ_SOURCE_DIR "/sim/bitfiles/vqsim_test.lvbitx";
constexpr uint32_t kRouting = 25;

class DeviceRoutingContextTest : public vqtest::FpgaSimFixture {
 protected:
  void SetUp() override {
    FpgaSimFixture::SetUp();
    // present() hands back a reference that outlives each test; the pointer is kept so the tests
    // can read its route and call logs.
    standIn = &vqtest::RouteStandIn::present();
  }
  // The extra text is spliced in just before the closing brace, so it must begin with a comma.
  std::string options(const std::string& extra = "") const {
    return "{\"resourceName\": " + jsonText(resourceName) + ", \"deviceInterfacePath\": " + jsonText(devicePath) +
           ", \"sessionUID\": \"uid-1\"" + extra + "}";
  }
  static routinghal::RoutingHALInterface* routing(vq8217hal::DeviceSession& session) {
    // The context comes back untyped and is cast to the routing interface; for subsystem "none"
    // this call throws instead.
    return static_cast<routinghal::RoutingHALInterface*>(session.getContext(kRouting, 0));
  }
  const vqtest::RouteStandIn* standIn = nullptr;
};

TEST_F(DeviceRoutingContextTest, EachSubsystemGetsItsOwnRoutingSessionOnce) {
  {
    AcqDeviceSession acquisition(makeSubsystemInstance(1, 0), options().c_str());
    routinghal::RoutingHALInterface* first = routing(acquisition);
    ASSERT_NE(dynamic_cast<routinghal::RoutingHALSession*>(first), nullptr);
    // A second request returns the same pointer, so the session is made once per device session.
    EXPECT_EQ(routing(acquisition), first);
    EXPECT_EQ(std::string(first->getTerminalName(1)), "/" + resourceName + "/ai/0/StartTrigger");
    first->deployImportSignal(1, ("/" + resourceName + "/PFI0").c_str());
    first->sendMessage(routinghal::kApplyMessage);
    EXPECT_EQ(standIn->routeCount(VQROCOSIM_PROGRAMMED), 1u);

    GenDeviceSession generation(makeSubsystemInstance(2, 0), options().c_str());
    // The generation subsystem names terminal 42 under ao/0, while acquisition named terminal 1
    // under ai/0.
    EXPECT_EQ(std::string(routing(generation)->getTerminalName(42)), "/" + resourceName + "/ao/0/TxBlank");
  }
  // Closing the device sessions released every route and library session.
  EXPECT_EQ(standIn->openObjectCount(), 0u);

  // "none" has no subsystem to route.
  AcqDeviceSession none(makeSubsystemInstance(3, 0), options().c_str());
  // Subsystem 3 makes a session, but asking it for routing raises std::runtime_error.
  EXPECT_THROW(none.getContext(kRouting, 0), std::runtime_error);
}

TEST_F(DeviceRoutingContextTest, WithThe8277LOItIsACompositeOverBothModules) {
  const std::string lo = ", \"lo\": {\"resourceName\": \"" + resourceName + "\", \"pid\": \"27474\", " +
                         "\"deviceInterfacePath\": " + jsonText(devicePath) + ", \"bitfilePath\": \"" + kBitfile + "\"}";
  AcqDeviceSession session(makeSubsystemInstance(1, 0), options(lo).c_str());
  routinghal::RoutingHALInterface* composite = routing(session);
  // With the LO module present the context is a composite session rather than a plain
  // RoutingHALSession.
  ASSERT_NE(dynamic_cast<routinghal::CompositeListModeRoutingHALSession*>(composite), nullptr);
  EXPECT_EQ(routing(session), composite);
  try {
    composite->deployInternalSignal("/a/b", "/c/d");
    // Reached only if the call returned normally, which makes the test fail.
    ADD_FAILURE();
  } catch (const vqerr::ExceptionBase& error) {
    EXPECT_EQ(error.status.code, -52002);
  }
  // The log is cleared first, so only the reset message's calls are counted.
  standIn->clearCallLog();
  composite->sendMessage(routinghal::kResetMessage);
  size_t resets = 0;
  for (const std::string& line : standIn->calls()) {
    // rfind at position 0 checks only the line's prefix, so the library session and argument text
    // after the name do not matter.
    resets += line.rfind("initiateDeviceReset", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(resets, 2u);  // the transceiver's routing, then the LO module's
}

}  // namespace
