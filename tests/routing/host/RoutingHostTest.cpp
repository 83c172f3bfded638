// A host of the shared library: the simulated platform and the FPGA
// interface library stand-in are linked into the executable, the route
// library stand-in is loaded by path, libvq8217hal.so.1 is opened with
// dlopen, and the routing family is reached through device_getContext and
// the exports only.
#include <cjson/cJSON.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/routing/host/RoutingHostSupport.h"
#include "tests/support/HalLibrary.h"
#include "tests/support/HostStatus.h"
#include "vq8217hal_device.h"
#include "vq8217hal_routing.h"

namespace {

using Lines = std::vector<std::string>;
using vqtest::HostStatus;
using vqtest::jsonText;


class RoutingHost : public vqtest::RoutingHostFixture {
 protected:
  // Closes the device before counting open objects, because closing the device is what releases
  // the routes, attributes and library sessions. Counting first would find the objects of a
  // session still open. The base TearDown then sees device already null and skips its own close.
  void TearDown() override {
    if (device != nullptr) HAL(device_close)(device);
    device = nullptr;
    // Every route library object made during the test must be released by now; a count above zero
    // means something outlived the device session.
    EXPECT_EQ(standIn->openObjectCount(), 0u);
    RoutingHostFixture::TearDown();
  }
};

TEST_F(RoutingHost, ImportsExportsAndInternalSignalsAreAppliedAndResetInOrder) {
  void* routing = openRouting("ai/0");
  HostStatus status;
  // The three deploy calls share one status and only its final code is checked; an error from an
  // earlier call stays in it. Deploying only records the requests: nothing reaches the route
  // library until the apply message.
  HAL(routinghal_deployImportSignal)(routing, ROUTINGHAL_START_TRIGGER, "/vqsim0/PFI0", &status);
  HAL(routinghal_deployExportSignal)(routing, ROUTINGHAL_DONE_EVENT, "/vqsim0/PFI1", &status);
  HAL(routinghal_deployInternalSignal)(routing, "/vqsim0/PFI2", "/vqsim0/ao/0/StartTrigger", &status);
  ASSERT_EQ(status.code(), 0) << status.text();
  EXPECT_TRUE(standIn->calls().empty());

  HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_APPLY, &status);
  ASSERT_EQ(status.code(), 0) << status.text();
  const auto made = [](int attributes, int route, const std::string& source, const std::string& destination) {
    const std::string a = "a" + std::to_string(attributes);
    return Lines{"RouteAttributes_new " + a, "RouteAttributes_setCalculationTargetState " + a + " 2",
                 "calculateRoute s1 " + source + " " + destination + " " + a + " r" + std::to_string(route) +
                     " programmed"};
  };
  // The first route's attributes are made before its calculation opens the library session.
  Lines expected = made(1, 1, "/vqsim0/PFI0", "/vqsim0/ai/0/StartTrigger");
  // Index 2 puts the session's creation after the first route's two attribute lines and just
  // before its calculation.
  expected.insert(expected.begin() + 2, "createSession s1");
  // The export and the internal route follow in deploy order and reuse session s1.
  for (const Lines& part : {made(2, 2, "/vqsim0/ai/0/DoneEvent", "/vqsim0/PFI1"),
                            made(3, 3, "/vqsim0/PFI2", "/vqsim0/ao/0/StartTrigger")}) {
    expected.insert(expected.end(), part.begin(), part.end());
  }
  EXPECT_EQ(standIn->takeCalls(), expected);

  // Each route is unprogrammed, unreserved and has its destination reset. Only route 3, from the
  // internal signal, is destroyed with its attributes. A second session, s2, then resets the
  // device, and s1 walks the device's terminals through container c1 and resets each PFI line, so
  // PFI1 is reset twice.
  HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_RESET, &status);
  ASSERT_EQ(status.code(), 0) << status.text();
  EXPECT_EQ(standIn->takeCalls(),
            (Lines{"unprogramRoute s1 r1", "unreserveRoute s1 r1", "resetTerminal s1 /vqsim0/ai/0/StartTrigger default",
                   "unprogramRoute s1 r2", "unreserveRoute s1 r2", "resetTerminal s1 /vqsim0/PFI1 default",
                   "unprogramRoute s1 r3", "unreserveRoute s1 r3", "resetTerminal s1 /vqsim0/ao/0/StartTrigger default",
                   "destroyRoute s1 r3", "RouteAttributes_destroy a3", "createSession s2",
                   "initiateDeviceReset s2 vqsim0", "completeDeviceReset s2 vqsim0",
                   "getTerminalNamesAndAttributesForDevice s1 vqsim0 c1", "TerminalContainer_destroy c1",
                   "resetTerminal s1 /vqsim0/PFI0 default", "resetTerminal s1 /vqsim0/PFI1 default",
                   "resetTerminal s1 /vqsim0/PFI2 default", "resetTerminal s1 /vqsim0/PFI3 default"}));

  // The import and export requests stay: the next apply programs their routes again.
  HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_APPLY, &status);
  // Routes r1 and r2 are reserved and programmed again with their existing objects and no new
  // calculation. Route 3 was destroyed by the reset and does not come back.
  EXPECT_EQ(standIn->takeCalls(), (Lines{"reserveRoute s1 r1", "programRoute s1 r1", "reserveRoute s1 r2",
                                         "programRoute s1 r2"}));

  // Closing the device releases every route and both library sessions.
  HAL(routinghal_close)(routing, &status);
  HAL(device_close)(device);
  device = nullptr;
  // The remaining routes go in reverse order of creation, each before its attributes, then the
  // routing session s1 and the reset session s2.
  EXPECT_EQ(standIn->takeCalls(), (Lines{"destroyRoute s1 r2", "RouteAttributes_destroy a2", "destroyRoute s1 r1",
                                         "RouteAttributes_destroy a1", "destroySession s1", "destroySession s2"}));
  HostStatus closed;
  // The routing handle outlived its device, and a later call on it is refused instead of reaching
  // the library.
  HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_APPLY, &closed);
  EXPECT_EQ(closed.code(), VQ8217HAL_ERROR_INVALID_PARAMETER);
}

TEST_F(RoutingHost, ArgumentsAndHostTextAreCheckedAndReportedAsValidJson) {
  void* routing = openRouting("ao/0");
  {
    HostStatus status;
    // The terminal name is built from the device and the subsystem opened, ao/0 here.
    EXPECT_STREQ(HAL(routinghal_getTerminalName)(routing, ROUTINGHAL_TX_BLANK, &status), "/vqsim0/ao/0/TxBlank");
    // An ID outside the known terminals gives null, and the status names the "terminal" argument.
    EXPECT_EQ(HAL(routinghal_getTerminalName)(routing, 43, &status), nullptr);
    EXPECT_EQ(status.code(), VQ8217HAL_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(status.member("terminal"), "invalid terminal ID");
  }
  // Null pointers, a null handle and a used handle address are refused before anything happens.
  const auto refused = [&](auto&& call) {
    HostStatus status;
    call(&status);
    EXPECT_EQ(status.code(), VQ8217HAL_ERROR_INVALID_PARAMETER);
  };
  refused([&](vq8217hal_Status* s) { HAL(routinghal_deployImportSignal)(routing, 1, nullptr, s); });
  refused([&](vq8217hal_Status* s) { HAL(routinghal_deployExportSignal)(routing, 1, nullptr, s); });
  refused([&](vq8217hal_Status* s) { HAL(routinghal_deployInternalSignal)(routing, "a", nullptr, s); });
  refused([&](vq8217hal_Status* s) { HAL(routinghal_deployInternalSignal)(nullptr, "a", "b", s); });
  refused([&](vq8217hal_Status* s) { HAL(routinghal_sendMessage)(nullptr, 2, s); });
  refused([&](vq8217hal_Status* s) {
    // used already holds a non-null handle, so open must refuse to overwrite it.
    void* used = routing;
    HAL(routinghal_open)(nullptr, routing, &used, s);
  });
  refused([&](vq8217hal_Status* s) { HAL(routinghal_open)(nullptr, routing, nullptr, s); });
  // Without a status record the name lookup gives null instead of failing through the status.
  EXPECT_EQ(HAL(routinghal_getTerminalName)(routing, 1, nullptr), nullptr);
  HAL(routinghal_sendMessage)(routing, 2, nullptr);  // no status: nothing happens
  EXPECT_TRUE(standIn->calls().empty());

  // Host text in a route library failure: empty, over-long, unknown and
  // odd names each give the library's code and a valid elaboration.
  const std::string tooLong(4000, 'T');
  // Each source carries text that must be escaped or bounded in the JSON elaboration: a quote, a
  // backslash and a newline, a 4000-character name with or without the device prefix, and bytes
  // that are not valid UTF-8.
  const struct {
    std::string source;
    int32_t code;
  } cases[] = {{"/vqsim0/No\"Such\\\nTerminal", VQROCOSIM_UNKNOWN_TERMINAL},
               {"/vqsim0/" + tooLong, VQROCOSIM_BAD_NAME},
               {tooLong, VQROCOSIM_BAD_NAME},
               {"/vqsim0/\xC3\x28\xFF", VQROCOSIM_UNKNOWN_TERMINAL}};
  for (const auto& c : cases) {
    HostStatus status;
    HAL(routinghal_deployImportSignal)(routing, ROUTINGHAL_START_TRIGGER, c.source.c_str(), &status);
    HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_APPLY, &status);
    EXPECT_EQ(status.code(), c.code) << c.source.substr(0, 40);
    // Parsing the elaboration is the check that the host text was escaped; a parse failure means
    // malformed JSON.
    cJSON* parsed = cJSON_Parse(status.text().c_str());
    EXPECT_NE(parsed, nullptr) << status.text().substr(0, 200);
    cJSON_Delete(parsed);
  }
  // An error already in the status is kept; an empty source drops the import.
  HostStatus status;
  HAL(routinghal_sendMessage)(routing, 7, &status);
  HAL(routinghal_deployImportSignal)(routing, ROUTINGHAL_START_TRIGGER, "", &status);
  HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_APPLY, &status);
  EXPECT_EQ(status.member("message"), "invalid message value");
  // No route is left in any state, so none of the loop's failed imports left a route behind
  // either.
  EXPECT_EQ(standIn->routeCount(VQROCOSIM_ANY_STATE), 0u);
}

TEST_F(RoutingHost, AResetSkipsATerminalTheLibraryNamesWithANullText) {
  // The first terminal listed is PFI0; its name is read once per walk.
  const struct {
    const char* what;
    bool nullText;
    int32_t code;  // of the library's status
    Lines reset;   // terminals reset, in order
  } cases[] = {
      {"null text", true, 0, {"/vqsim0/PFI1", "/vqsim0/PFI2", "/vqsim0/PFI3"}},
      {"null text with a warning", true, 5, {"/vqsim0/PFI1", "/vqsim0/PFI2", "/vqsim0/PFI3"}},
      {"text with a warning", false, 5, {"/vqsim0/PFI0", "/vqsim0/PFI1", "/vqsim0/PFI2", "/vqsim0/PFI3"}},
  };
  // Each case opens its own device session and closes it at the end, so one case's scripted answer
  // cannot reach the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    void* routing = openRouting("ai/0");
    if (c.nullText) {
      // Scripts the first terminal-name read of the walk to give a null text with the case's
      // library status.
      ASSERT_EQ(standIn->answerNullText(0, c.code), 0);
    } else {
      // Scripts the same read to give its text but fail with the case's code. The expected resets
      // show that PFI0 is still reset.
      ASSERT_EQ(standIn->failCall("vqrocoapi_TerminalIterator_getStringAttribute", 0, c.code), 0);
    }
    // The log is cleared after the open, so only calls made by the reset are parsed.
    standIn->clearCallLog();
    HostStatus status;
    HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_RESET, &status);
    EXPECT_EQ(status.code(), 0) << status.text();
    Lines reset;
    for (const std::string& line : standIn->takeCalls()) {
      // No routes exist here, so every terminal reset comes from the reset's terminal walk.
      if (line.rfind("resetTerminal ", 0) == 0) {
        const size_t name = line.find(" /");
        // Takes the text from the first " /" to the last space. In "resetTerminal s1 /vqsim0/PFI1
        // default" the " /" is at index 16, so the name runs from index 17 up to the space before
        // "default", giving "/vqsim0/PFI1".
        reset.push_back(line.substr(name + 1, line.rfind(' ') - name - 1));
      }
    }
    EXPECT_EQ(reset, c.reset);
    // Clears device after closing it so that the next case's openRouting and the TearDown do not
    // close it again.
    HAL(device_close)(device);
    device = nullptr;
  }
}

TEST_F(RoutingHost, TheDeviceWithoutASubsystemHasNoRouting) {
  const std::string options = "{\"resourceName\": " + jsonText(resourceName) +
                              ", \"deviceInterfacePath\": " + jsonText(devicePath) + "}";
  // Opens the device on the subsystem "none" instead of going through openRouting, which expects
  // the context to exist.
  ASSERT_EQ(HAL(device_open)(options.c_str(), "none", &device), 0);
  void* context = nullptr;
  // The routing context is refused as a software fault and the out-pointer stays null.
  EXPECT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_ROUTING, 0, &context), VQ8217HAL_ERROR_SOFTWARE_FAULT);
  EXPECT_EQ(context, nullptr);
}

}  // namespace
