// The routing sessions over the route library stand-in: terminal ids and
// names, recorded requests, apply and reset, and the LO composite.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "routing/RoutingHALImpl/RoutingHALSession.h"
#include "status/errors/Exception.h"
#include "tests/routing/RouteStandIn.h"

namespace {

using Lines = std::vector<std::string>;
using routinghal::RoutingHALSession;
using vqtest::RouteStandIn;

// Each routing session is given a fresh RoCoSession of its own.
std::unique_ptr<RoutingHALSession> makeSession(const char* device, const char* instance) {
  return std::make_unique<RoutingHALSession>(device, instance, std::make_unique<rocout::RoCoSession>());
}

// Code and text of the status exception the call raises.
template <class Call>
std::pair<int32_t, std::string> failure(Call&& call) {
  try {
    call();
  } catch (const vqerr::ExceptionBase& error) {
    return {error.status.code, error.status.text()};
  }
  return {0, ""};
}

// Matches the exact JSON pair "member":"message", so the status text must have no space around the
// colon.
bool mentions(const std::string& text, const std::string& member, const std::string& message) {
  return text.find("\"" + member + "\":\"" + message + "\"") != std::string::npos;
}

class RoutingHALSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { standIn = &RouteStandIn::present(); }
  void TearDown() override { EXPECT_EQ(standIn->openObjectCount(), 0u); }
  const RouteStandIn* standIn = nullptr;
};

TEST_F(RoutingHALSessionTest, TheInstanceChoosesTheTerminalsAndNamesAreQualified) {
  auto generation = makeSession("Rx1", "/ao/0");
  // Ids for "/ao/0" include 7 and 42, while 0 and 43 fall outside and raise -52005 with a
  // "terminal" member.
  EXPECT_STREQ(generation->getTerminalName(7), "/Rx1/ao/0/Krel");  // export-only, named all the same
  EXPECT_STREQ(generation->getTerminalName(42), "/Rx1/ao/0/TxBlank");
  for (uint32_t id : {0u, 43u}) {
    const auto [code, text] = failure([&] { generation->getTerminalName(id); });
    EXPECT_EQ(code, -52005);
    EXPECT_TRUE(mentions(text, "terminal", "invalid terminal ID")) << text;
  }
  EXPECT_STREQ(makeSession("Rx1", "/aix")->getTerminalName(1), "/Rx1/aix/StartTrigger");  // three characters decide
  // An instance that matches no list fails in the constructor with -52005.
  const auto [code, text] = failure([] { makeSession("Rx1", "/bi/0"); });
  EXPECT_EQ(code, -52005);
  EXPECT_TRUE(mentions(text, "RoutingHALSession", "invalid subsystem instance")) << text;
  // Naming terminals and refusing instances make no library call.
  EXPECT_TRUE(standIn->calls().empty());

  // Ids outside the instance's lists.
  auto acquisition = makeSession("Rx1", "/ai/0");
  const struct {
    bool import;
    uint32_t id;
  } refused[] = {{true, 6}, {true, 24}, {false, 5}, {false, 40}, {true, 0}, {false, 1000}};
  // For "/ai/0", imports 0, 6 and 24 and exports 5, 40 and 1000 lie outside the lists.
  for (const auto& c : refused) {
    const auto [refusal, reason] = failure([&] {
      c.import ? acquisition->deployImportSignal(c.id, "PFI0") : acquisition->deployExportSignal(c.id, "PFI0");
    });
    EXPECT_EQ(refusal, -52005) << c.id;
    EXPECT_TRUE(mentions(reason, "terminal", "invalid terminal ID")) << reason;
  }
  // Message value 1 is refused as invalid.
  const auto [badMessage, why] = failure([&] { acquisition->sendMessage(1); });
  EXPECT_EQ(badMessage, -52005);
  EXPECT_TRUE(mentions(why, "message", "invalid message value")) << why;
}

TEST_F(RoutingHALSessionTest, ApplyTearsDownBeforeItMakesAndResetForgetsInternalSignals) {
  auto session = makeSession("vqsim0", "/ai/0");
  session->deployImportSignal(1, "/vqsim0/PFI0");
  session->deployExportSignal(41, "PFI1");  // not an ai/0 terminal of the chassis
  session->deployExportSignal(39, "/vqsim0/PFI1, /vqsim0/PFI2");
  session->deployInternalSignal("/vqsim0/PFI3", "/vqsim0/ao/0/StartTrigger");
  session->deployInternalSignal("/vqsim0/PFI3", "/vqsim0/ao/0/StartTrigger");
  // The identical pair is recorded once, and the trailing space makes a different text that counts
  // as a second setting, hence two.
  session->deployInternalSignal("/vqsim0/PFI3 ", "/vqsim0/ao/0/StartTrigger");  // other spacing: another one
  EXPECT_EQ(session->internalSettingCount(), 2u);
  EXPECT_TRUE(standIn->calls().empty());  // recorded only

  // DoneEvent's short destination is not in the chassis: the apply stops there.
  EXPECT_EQ(failure([&] { session->sendMessage(routinghal::kApplyMessage); }).first, VQROCOSIM_UNKNOWN_TERMINAL);
  // Clearing export 41 removes the bad destination, so the next apply finishes.
  session->deployExportSignal(41, "");
  session->sendMessage(routinghal::kApplyMessage);
  EXPECT_EQ(standIn->routeCount(VQROCOSIM_PROGRAMMED), 5u);  // import, two exports, both internal signals

  // Moving the import and an export (onto a terminal the internal signals
  // drive): both tear-downs come before any calculation.
  standIn->clearCallLog();
  // Export 39 onto ao/0/StartTrigger collides with the internal signals' routes and ends in
  // VQROCOSIM_ROUTE_CONFLICT, yet the log must still show every tear-down first.
  session->deployImportSignal(1, "/vqsim0/PFI2");
  session->deployExportSignal(39, "/vqsim0/ao/0/StartTrigger");
  EXPECT_EQ(failure([&] { session->sendMessage(routinghal::kApplyMessage); }).first, VQROCOSIM_ROUTE_CONFLICT);
  const Lines calls = standIn->takeCalls();
  const auto firstCalculation = std::find_if(calls.begin(), calls.end(), [](const std::string& line) {
    return line.rfind("calculateRoute", 0) == 0;
  });
  const auto lastUnreserve = std::find_if(calls.rbegin(), calls.rend(), [](const std::string& line) {
    return line.rfind("unreserveRoute", 0) == 0;
  });
  ASSERT_NE(firstCalculation, calls.end());
  ASSERT_NE(lastUnreserve, calls.rend());
  // base() points one past the last unreserve. With the unreserve at index 4 the left side is 5,
  // so the first calculation must sit at index 6 or later, which leaves at least one call between
  // them.
  EXPECT_LT(lastUnreserve.base() - calls.begin(), firstCalculation - calls.begin());

  // Reset: everything torn down, the device reset on a session of its own,
  // the PFI terminals found once and reset; internal signals forgotten.
  session->deployImportSignal(1, "");
  session->sendMessage(routinghal::kResetMessage);
  EXPECT_EQ(standIn->routeCount(VQROCOSIM_PROGRAMMED), 0u);
  EXPECT_EQ(session->internalSettingCount(), 0u);
  EXPECT_EQ(session->pfiTerminals(), (std::vector<std::string>{"/vqsim0/PFI0", "/vqsim0/PFI1", "/vqsim0/PFI2",
                                                               "/vqsim0/PFI3"}));
  Lines reset = standIn->takeCalls();
  // The device calls of the reset run on s2, a second session, while the terminal walk and the PFI
  // resets use s1.
  const auto initiate = std::find(reset.begin(), reset.end(), "initiateDeviceReset s2 vqsim0");
  ASSERT_NE(initiate, reset.end());
  EXPECT_EQ(Lines(initiate, reset.end()),
            (Lines{"initiateDeviceReset s2 vqsim0", "completeDeviceReset s2 vqsim0",
                   "getTerminalNamesAndAttributesForDevice s1 vqsim0 c1", "TerminalContainer_destroy c1",
                   "resetTerminal s1 /vqsim0/PFI0 default", "resetTerminal s1 /vqsim0/PFI1 default",
                   "resetTerminal s1 /vqsim0/PFI2 default", "resetTerminal s1 /vqsim0/PFI3 default"}));
  // Everything before the device reset is tear-down, plus the creation of that second session.
  EXPECT_TRUE(std::all_of(reset.begin(), initiate, [](const std::string& line) {
    return line.rfind("unprogramRoute", 0) == 0 || line.rfind("unreserveRoute", 0) == 0 ||
           line.rfind("resetTerminal", 0) == 0 || line.rfind("destroyRoute", 0) == 0 ||
           line.rfind("RouteAttributes_destroy", 0) == 0 || line.rfind("createSession", 0) == 0;
  })) << reset.front();

  // The export's route kept from before is programmed again without being
  // calculated; the internal signal is made anew.
  session->deployExportSignal(39, "/vqsim0/PFI1");
  session->deployInternalSignal("/vqsim0/PFI3", "/vqsim0/ao/0/StartTrigger");
  EXPECT_EQ(session->internalSettingCount(), 1u);
  session->sendMessage(routinghal::kApplyMessage);
  const Lines again = standIn->takeCalls();
  const auto starting = [&](const char* entry) {
    return std::count_if(again.begin(), again.end(), [&](const std::string& line) { return line.rfind(entry, 0) == 0; });
  };
  EXPECT_EQ(starting("calculateRoute"), 1);
  EXPECT_EQ(starting("programRoute"), 1);
  session.reset();
}

TEST_F(RoutingHALSessionTest, AResetTheLibraryDoesNotApplyToEndsQuietlyAndIsTriedAgain) {
  auto session = makeSession("vqsim0", "/ao/0");
  // kResetNotApplicable, logged as -89130, makes initiateDeviceReset fail; the reset then ends
  // without completing, without throwing and without discovering PFI terminals.
  ASSERT_EQ(standIn->failCall("vqrocoapi_initiateDeviceReset", 0, routinghal::kResetNotApplicable), 0);
  EXPECT_NO_THROW(session->sendMessage(routinghal::kResetMessage));
  EXPECT_FALSE(session->pfiDiscovered());
  EXPECT_EQ(standIn->takeCalls(), (Lines{"createSession s1", "initiateDeviceReset s1 vqsim0 -> -89130"}));
  // The next reset is tried again and this time finds the four PFI terminals.
  session->sendMessage(routinghal::kResetMessage);
  EXPECT_TRUE(session->pfiDiscovered());
  EXPECT_EQ(session->pfiTerminals().size(), 4u);

  // Other failures reach the caller.
  ASSERT_EQ(standIn->failCall("vqrocoapi_completeDeviceReset", 0, -89105), 0);
  EXPECT_EQ(failure([&] { session->sendMessage(routinghal::kResetMessage); }).first, -89105);
  // A walk of the terminals that fails lists none of the PFI terminals it
  // found and is made again in full by the next reset, which resets each PFI
  // terminal once.
  auto partial = makeSession("vqsim0", "/ai/0");
  // The walk fails part way, on a getStringAttribute call set to fail.
  ASSERT_EQ(standIn->failCall("vqrocoapi_TerminalIterator_getStringAttribute", 2, -89105), 0);
  EXPECT_EQ(failure([&] { partial->sendMessage(routinghal::kResetMessage); }).first, -89105);
  EXPECT_FALSE(partial->pfiDiscovered());
  // Terminals found before the failure are not kept.
  EXPECT_TRUE(partial->pfiTerminals().empty());
  standIn->takeCalls();
  partial->sendMessage(routinghal::kResetMessage);
  EXPECT_TRUE(partial->pfiDiscovered());
  const std::vector<std::string> pfi = {"/vqsim0/PFI0", "/vqsim0/PFI1", "/vqsim0/PFI2", "/vqsim0/PFI3"};
  EXPECT_EQ(partial->pfiTerminals(), pfi);
  Lines resets;
  for (const std::string& line : standIn->takeCalls()) {
    if (line.rfind("resetTerminal", 0) == 0) resets.push_back(line);
  }
  // After the full walk, each PFI terminal is reset exactly once, all on the same session.
  EXPECT_EQ(resets, (Lines{"resetTerminal s6 /vqsim0/PFI0 default", "resetTerminal s6 /vqsim0/PFI1 default",
                           "resetTerminal s6 /vqsim0/PFI2 default", "resetTerminal s6 /vqsim0/PFI3 default"}));
  // A device outside the chassis takes no part in routing.
  auto outside = makeSession("elsewhere", "/ai/0");
  EXPECT_NO_THROW(outside->sendMessage(routinghal::kResetMessage));
}

TEST_F(RoutingHALSessionTest, TheCompositeResetsBothDevicesAndRefusesInternalSignals) {
  ASSERT_EQ(standIn->addDevice("lo0"), 0);
  auto transceiver = makeSession("vqsim0", "/ai/0");
  auto lo = makeSession("lo0", "/ai/0");
  routinghal::CompositeListModeRoutingHALSession composite({transceiver.get(), lo.get()});

  // The composite was given the transceiver first, and terminal names come from it.
  EXPECT_STREQ(composite.getTerminalName(1), "/vqsim0/ai/0/StartTrigger");
  // An import from the LO's PFI0 still makes a single programmed route.
  composite.deployImportSignal(1, "/lo0/PFI0");
  composite.sendMessage(routinghal::kApplyMessage);
  EXPECT_EQ(standIn->routeCount(VQROCOSIM_PROGRAMMED), 1u);
  const auto [code, text] = failure([&] { composite.deployInternalSignal("/a/b", "/c/d"); });
  // The composite refuses internal signals with -52002.
  EXPECT_EQ(code, -52002);

  standIn->clearCallLog();
  composite.sendMessage(routinghal::kResetMessage);
  Lines devices;
  for (const std::string& line : standIn->calls()) {
    // Keeps the device name after the last space of each initiateDeviceReset line.
    if (line.rfind("initiateDeviceReset", 0) == 0) devices.push_back(line.substr(line.rfind(' ') + 1));
  }
  // Both devices are reset, in the order the composite was given them.
  EXPECT_EQ(devices, (Lines{"vqsim0", "lo0"}));
  transceiver.reset();
  lo.reset();
}

}  // namespace
