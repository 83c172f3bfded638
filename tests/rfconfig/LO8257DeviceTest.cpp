// A device session with the 8257 LO module, reached as a host reaches it:
// the generator-driver session it registers and closes, and the LO,
// base-card and RF-platform calls that reach the transceiver's simulated
// device and the driver's stand-in, in order across both logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "device/DeviceHALImpl/LOSessionMap.h"
#include "status/errors/Exception.h"
#include "tests/rfconfig/GenrStandIn.h"
#include "vq8217hal_basecardconfig.h"
#include "vq8217hal_loconfig.h"
#include "vq8217hal_rfplat.h"
#include "vqsim_basecard.h"

namespace vqtest {
namespace {

constexpr uint32_t kLOMessage = 0xC0205601;
constexpr uint32_t kLOCheckStatus = 0xC0205610;
constexpr uint32_t kBCMessage = 0xC0204001;
constexpr uint32_t kBCReferenceClock = 0xC0204002;
constexpr uint32_t kBCPoll = 0xC0204005;
constexpr int32_t kSoftwareFault = -52003;
constexpr int32_t kBufferTooSmall = -52019;

const std::vector<std::string> kOpenedLines = {
    "InitWithOptions vqlo57 s1", "SetAttributeViBoolean s1 1100016 1", "SetAttributeViBoolean s1 1100007 0",
    "SetAttributeViInt32 s1 1150118 1", "SetAttributeViInt32 s1 1100118 0"};

std::vector<uint8_t> wordBytes(std::initializer_list<int32_t> words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  if (!bytes.empty()) std::memcpy(bytes.data(), words.begin(), bytes.size());
  return bytes;
}

class LO8257DeviceTest : public LO8257Host {};

TEST_F(LO8257DeviceTest, OpenRegistersOneDriverSessionPerKeyAndCloseClosesItOnce) {
  const std::string first = options(false, loMember());
  ASSERT_EQ(device_open(first.c_str(), "ai/0", &device), 0);
  EXPECT_EQ(driver.lines(), kOpenedLines);
  EXPECT_EQ(driver.openSessionCount(), 1u);

  // The same LO resource and session UID again: the second driver session
  // opens, finds the key taken and is closed again at once.
  void* duplicate = nullptr;
  driver.clearCallLog();
  EXPECT_EQ(device_open(first.c_str(), "ao/0", &duplicate), kSoftwareFault);
  EXPECT_EQ(duplicate, nullptr);
  std::vector<std::string> duplicateLines = {"InitWithOptions vqlo57 s2", "SetAttributeViBoolean s2 1100016 1",
                                             "SetAttributeViBoolean s2 1100007 0", "SetAttributeViInt32 s2 1150118 1",
                                             "SetAttributeViInt32 s2 1100118 0", "close s2"};
  EXPECT_EQ(driver.lines(), duplicateLines);
  EXPECT_EQ(driver.openSessionCount(), 1u);

  std::string second = first;
  second.replace(second.find("uid-1"), 5, "uid-2");
  void* other = nullptr;
  ASSERT_EQ(device_open(second.c_str(), "ao/0", &other), 0);
  EXPECT_EQ(driver.openSessionCount(), 2u);

  driver.clearCallLog();
  device_close(device);
  device = nullptr;
  EXPECT_EQ(driver.lines(), std::vector<std::string>{"close s1"});
  device_close(other);
  EXPECT_EQ(driver.lines(), (std::vector<std::string>{"close s1", "close s3"}));
}

TEST_F(LO8257DeviceTest, TheDuplicateKeyIsNamedInTheElaboration) {
  ASSERT_EQ(device_open(options(false, loMember()).c_str(), "ai/0", &device), 0);
  try {
    vq8217hal::GenDeviceSession session(vq8217hal::makeSubsystemInstance(vq8217hal::kGeneration, 0),
                                        options(false, loMember()).c_str());
    ADD_FAILURE() << "a second registration under one key";
  } catch (const vqerr::Exception& failure) {
    EXPECT_EQ(failure.status.code, kSoftwareFault);
    EXPECT_NE(std::string(failure.status.text()).find("\"DeviceSession\":\"57 Session duplicate\""),
              std::string::npos)
        << failure.status.text();
    EXPECT_NE(std::string(failure.status.text()).find("nVQAPALS100_tStatus_kSoftwareFault"), std::string::npos);
  }
}

TEST_F(LO8257DeviceTest, LOMessagesReachTheModuleFirstAndTheTransceiverWithTheRest) {
  void* h = loHandle(LOConfigV1_open, "ao/0", DEVICE_CONTEXT_LO_CONFIG);
  const int32_t words[3] = {3, 9, 12};
  ASSERT_EQ(LOConfigV1_sendMessage(h, words, 3, 1), 0);
  // Not initiated: the held-back output setting goes with the commit.
  EXPECT_EQ(driver.calls(), (std::vector<DriverCall>{{"SetAttributeViBoolean s1 1250004 0", 0}, {"Commit s1", 0}}));
  auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, kLOMessage);
  EXPECT_EQ(pointee(0, "words"), wordBytes({3, 12}));

  struct Step {
    std::vector<int32_t> words;
    uint32_t type;
    std::vector<std::string> lines;
  };
  const std::vector<Step> steps = {
      {{9}, 2, {"Initiate s1"}},
      {{9}, 2, {}},  // initiated: neither initiate nor commit is passed on
      {{9}, 1, {}},
      {{9}, 3, {"Abort s1"}},
      {{9}, 10, {"reset s1", "SetAttributeViBoolean s1 1100016 1", "SetAttributeViBoolean s1 1100007 0",
                 "SetAttributeViInt32 s1 1150118 1", "SetAttributeViInt32 s1 1100118 0"}},
      {{9}, 7, {}},
  };
  for (const Step& step : steps) {
    driver.clearCallLog();
    vqsim_clearRequestLog();
    ASSERT_EQ(LOConfigV1_sendMessage(h, step.words.data(), 1, step.type), 0) << step.type;
    EXPECT_EQ(driver.lines(), step.lines) << step.type;
    EXPECT_TRUE(requests().empty());
  }

  // The module takes one word: its refusal leaves the transceiver's part unsent.
  driver.clearCallLog();
  const int32_t twice[3] = {9, 9, 3};
  EXPECT_EQ(LOConfigV1_sendMessage(h, twice, 3, 1), kInvalidParameter);
  EXPECT_TRUE(driver.lines().empty());
  EXPECT_TRUE(requests().empty());
  LOConfigV1_close(h);
}

TEST_F(LO8257DeviceTest, SynthSettlingAndOutputBecomeDriverAttributes) {
  void* h = loHandle(LOConfigV1_open, "ao/0", DEVICE_CONTEXT_LO_CONFIG);
  LOSynthConfiguration configuration{};
  configuration.floatSetting2 = 2.5e9;
  ASSERT_EQ(LOConfigV1_setSynthConfiguration(h, 9, &configuration, nullptr, 0), 0);
  ASSERT_EQ(LOConfigV1_setSettling(h, 0, 0.001), 0);
  ASSERT_EQ(LOConfigV1_setSettling(h, 2, 5.0), 0);
  EXPECT_EQ(LOConfigV1_setSettling(h, 3, 5.0), kInvalidParameter);
  EXPECT_EQ(LOConfigV1_setSynthConfiguration(h, 9, nullptr, nullptr, 0), kInvalidParameter);
  EXPECT_EQ(driver.lines(), (std::vector<std::string>{
                                "SetAttributeViReal64 s1 1250001 2500000000", "SetAttributeViInt32 s1 1150082 12002",
                                "SetAttributeViReal64 s1 1150083 0.001", "SetAttributeViInt32 s1 1150082 12000",
                                "SetAttributeViReal64 s1 1150083 5"}));
  EXPECT_TRUE(requests().empty());
  LOSynthConfiguration transceiverSynth{};
  transceiverSynth.divider = 7;
  ASSERT_EQ(LOConfigV1_setSynthConfiguration(h, 4, &transceiverSynth, nullptr, 0), 0);
  EXPECT_EQ(requests().size(), 1u) << "other synthesizers are the transceiver's";

  // The module waits only once its output was enabled through the adaptor.
  driver.clearCallLog();
  ASSERT_EQ(LOConfigV1_waitUntilSettled(h, 0, 100), 0);
  EXPECT_TRUE(driver.lines().empty());
  ASSERT_EQ(LOConfigV1_setSynthOutputEnable(h, 9, true), 0);
  EXPECT_TRUE(driver.lines().empty()) << "held back until the next commit";
  ASSERT_EQ(LOConfigV1_waitUntilSettled(h, 0, 100), 0);
  const auto lines = driver.lines();
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].rfind("WaitUntilSettled s1 ", 0), 0u) << lines[0];
  const long remaining = std::strtol(lines[0].c_str() + 20, nullptr, 10);
  EXPECT_LE(remaining, 100);
  EXPECT_GE(remaining, 50);
  EXPECT_EQ(LOConfigV1_waitUntilSettled(h, 0, 0x80000000u), kInvalidParameter);

  uint32_t vi = 0;
  ASSERT_EQ(LOConfigV1_getLOControlViSession(h, &vi), 0);
  EXPECT_EQ(vi, 1u);
  LOConfigV1_close(h);
}

// The library's end with a device session left open closes the module's
// driver session with its companion-LO entry. The session's LO call that
// would reach the module is then refused without reaching the driver; its
// calls on the transceiver are served, the LO control session number is the
// one it had, and its close closes the rest, the driver session no second
// time.
TEST_F(LO8257DeviceTest, TheLibrarysEndClosesTheDriverSessionOfASessionLeftOpen) {
  void* h = loHandle(LOConfigV1_open, "ao/0", DEVICE_CONTEXT_LO_CONFIG);
  LOSynthConfiguration module{};
  module.floatSetting2 = 2.5e9;
  ASSERT_EQ(LOConfigV1_setSynthConfiguration(h, 9, &module, nullptr, 0), 0);
  EXPECT_EQ(driver.lines(), std::vector<std::string>{"SetAttributeViReal64 s1 1250001 2500000000"});
  driver.clearCallLog();
  {
    std::lock_guard lock(vq8217hal::loSessionMutex);
    vq8217hal::loSessionCloseAtEnd();
  }
  EXPECT_EQ(driver.lines(), std::vector<std::string>{"close s1"});
  EXPECT_EQ(driver.openSessionCount(), 0u);

  driver.clearCallLog();
  vqsim_clearRequestLog();
  EXPECT_EQ(LOConfigV1_setSynthConfiguration(h, 9, &module, nullptr, 0), kInvalidParameter);
  EXPECT_TRUE(driver.lines().empty());
  LOSynthConfiguration transceiverSynth{};
  transceiverSynth.divider = 7;
  EXPECT_EQ(LOConfigV1_setSynthConfiguration(h, 4, &transceiverSynth, nullptr, 0), 0);
  EXPECT_EQ(requests().size(), 1u);
  uint32_t vi = 0;
  EXPECT_EQ(LOConfigV1_getLOControlViSession(h, &vi), 0);
  EXPECT_EQ(vi, 1u);
  LOConfigV1_close(h);
  device_close(device);
  device = nullptr;
  EXPECT_TRUE(driver.lines().empty());
}

TEST_F(LO8257DeviceTest, CheckStatusSplitsIdentifierRunsAndPutsTheModulesResultInItsWord) {
  void* h = loHandle(LOConfigV1_open, "ao/0", DEVICE_CONTEXT_LO_CONFIG);
  const int32_t ids[4] = {1, 2, 9, 4};
  int32_t results[4] = {-1, -1, -1, -1};
  ASSERT_EQ(LOConfigV1_checkStatus(h, ids, 4, 16, results), 0);
  auto sent = requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, kLOCheckStatus);
  EXPECT_EQ(pointee(0, "ids"), wordBytes({1, 2}));
  EXPECT_EQ(sent[0].at<uint32_t>(20), 8u);
  EXPECT_EQ(sent[0].address(24), addressOf(results));
  EXPECT_EQ(pointee(1, "ids"), wordBytes({4}));
  EXPECT_EQ(sent[1].at<uint32_t>(20), 4u);
  EXPECT_EQ(sent[1].address(24), addressOf(results + 3));
  EXPECT_EQ(driver.calls(), (std::vector<DriverCall>{{"CheckGenerationStatus s1", 1}}));
  EXPECT_EQ(results[2], 0);

  // A driver error is the module's result, not the call's; the driver's error is cleared.
  driver.clearCallLog();
  ASSERT_EQ(driver.failCall("vqGENR_CheckGenerationStatus", 0, -1074118079, "synthesizer unlocked"), 0);
  ASSERT_EQ(LOConfigV1_checkStatus(h, ids + 2, 1, 4, results), 0);
  EXPECT_EQ(results[0], -1074118079);
  EXPECT_EQ(driver.lines(), (std::vector<std::string>{"CheckGenerationStatus s1 -> -1074118079", "ClearError s1"}));
  char text[64] = {};
  ASSERT_EQ(driver.errorText(kLoResource, text, sizeof text), 0);
  EXPECT_STREQ(text, "");

  // Buffers are checked before any side is called, in 64 bits.
  const int32_t nines[2] = {9, 9};
  struct Refused {
    const char* what;
    const int32_t* ids;
    uint32_t count;
    uint32_t size;
    int32_t code;
  };
  for (const Refused& c : {Refused{"12 bytes for 4", ids, 4, 12, kBufferTooSmall},
                           Refused{"a count whose size wraps 32 bits", ids, 0x40000001u, 4, kBufferTooSmall},
                           Refused{"null identifiers", nullptr, 2, 8, kInvalidParameter},
                           Refused{"two 9s for the module", nines, 2, 8, kInvalidParameter}}) {
    driver.clearCallLog();
    vqsim_clearRequestLog();
    EXPECT_EQ(LOConfigV1_checkStatus(h, c.ids, c.count, c.size, results), c.code) << c.what;
    EXPECT_TRUE(driver.lines().empty()) << c.what;
    EXPECT_TRUE(requests().empty()) << c.what;
  }
  // The context size as well, also for 178956971 identifiers, whose 2^32 + 8
  // bytes would wrap to 8 and let an 8-byte context through to the first
  // run. Nothing reads the identifiers before the refusal, so four do; a
  // transceiver run, were one reached, would fail and go no further.
  constexpr uint32_t kLOCheckStatusWithContext = 0xC0205614;
  ASSERT_EQ(vqsim_setKernelStatus(kLOCheckStatusWithContext, -52003), 0);
  LOStatusContext context[3] = {};
  struct ShortContext {
    const char* what;
    uint32_t count;
    uint32_t size;
    uint32_t contextSize;
  };
  for (const ShortContext& c : {ShortContext{"71 context bytes for 3", 3, 12, 71},
                                ShortContext{"a context size that wraps to 8", 178956971u, 715827884u, 8}}) {
    driver.clearCallLog();
    vqsim_clearRequestLog();
    EXPECT_EQ(LOConfigV1_checkStatusWithContext(h, ids, c.count, c.size, results, c.contextSize, context),
              kBufferTooSmall)
        << c.what;
    EXPECT_TRUE(driver.lines().empty()) << c.what;
    EXPECT_TRUE(requests().empty()) << c.what;
  }
  ASSERT_EQ(vqsim_setKernelStatus(kLOCheckStatusWithContext, 0), 0);
  // With exactly 72 bytes the transceiver's run gets 48 and the module's follows.
  driver.clearCallLog();
  vqsim_clearRequestLog();
  ASSERT_EQ(LOConfigV1_checkStatusWithContext(h, ids, 3, 12, results, 72, context), 0);
  sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, kLOCheckStatusWithContext);
  EXPECT_EQ(pointee(0, "ids"), wordBytes({1, 2}));
  EXPECT_EQ(sent[0].at<uint32_t>(32), 48u);
  EXPECT_EQ(driver.lines(), (std::vector<std::string>{"CheckGenerationStatus s1"}));
  EXPECT_EQ(context[1].first, 2u);

  // A null context: the module's run goes first and keeps its result; the
  // transceiver's run is handed null, sends its request and refuses the
  // copy into the missing buffer.
  driver.clearCallLog();
  vqsim_clearRequestLog();
  results[0] = -1;
  EXPECT_EQ(LOConfigV1_checkStatusWithContext(h, ids + 2, 2, 8, results, 48, nullptr), kInvalidParameter);
  EXPECT_EQ(driver.lines(), (std::vector<std::string>{"CheckGenerationStatus s1"}));
  EXPECT_EQ(results[0], 0);
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].code, 0xC0205614u);
  LOConfigV1_close(h);
}

// A null result buffer is handed to the first run as it is, and that run's
// side refuses it with its own elaboration before sending anything: the
// transceiver's wrapper or the module's adaptor. No later run is reached.
TEST_F(LO8257DeviceTest, ANullResultBufferIsRefusedByTheFirstRunsSideWithNothingSent) {
  auto& lo = *static_cast<LOConfigV1::LOConfigHALInterface*>(loContext("ao/0", DEVICE_CONTEXT_LO_CONFIG));
  const std::string wrapper = "\"file\":\"rfconfig/LOConfigHALImpl/LOConfigBaseProxyWrapper.cpp\"";
  const std::string adaptor = "\"file\":\"HALUtilities/ErrorHandling\"";
  const int32_t ownFirst[4] = {1, 2, 9, 4};
  const int32_t moduleFirst[2] = {9, 4};
  LOStatusContext context[4] = {};
  struct Case {
    const char* what;
    std::function<void()> call;
    const std::string& file;
  };
  for (const Case& c : {
           Case{"transceiver first", [&] { lo.checkStatus(ownFirst, 4, 16, nullptr); }, wrapper},
           Case{"module first", [&] { lo.checkStatus(moduleFirst, 2, 8, nullptr); }, adaptor},
           Case{"transceiver first, with context",
                [&] { lo.checkStatusWithContext(ownFirst, 4, 16, nullptr, 96, context); }, wrapper},
           Case{"module first, with context",
                [&] { lo.checkStatusWithContext(moduleFirst, 2, 8, nullptr, 48, context); }, adaptor},
       }) {
    driver.clearCallLog();
    vqsim_clearRequestLog();
    try {
      c.call();
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const vqerr::Exception& failure) {
      EXPECT_EQ(failure.status.code, kInvalidParameter) << c.what;
      const std::string text = failure.status.text();
      EXPECT_NE(text.find(c.file), std::string::npos) << c.what << ": " << text;
      EXPECT_NE(text.find("vqapalerr_invalidParameter"), std::string::npos) << c.what << ": " << text;
    }
    EXPECT_TRUE(driver.lines().empty()) << c.what;
    EXPECT_TRUE(requests().empty()) << c.what;
    EXPECT_EQ(context[0].first, 0u) << c.what;
  }
  // The exported call returns the side's code with nothing sent.
  void* h = nullptr;
  ASSERT_EQ(LOConfigV1_open(nullptr, &lo, &h), 0);
  driver.clearCallLog();
  vqsim_clearRequestLog();
  EXPECT_EQ(LOConfigV1_checkStatus(h, ownFirst, 1, 4, nullptr), kInvalidParameter);
  EXPECT_EQ(LOConfigV1_checkStatus(h, moduleFirst, 1, 4, nullptr), kInvalidParameter);
  EXPECT_TRUE(driver.lines().empty());
  EXPECT_TRUE(requests().empty());
  LOConfigV1_close(h);
}

TEST_F(LO8257DeviceTest, DriverFailuresAreReturnedWithTheirTranslation) {
  struct Case {
    const char* subsystem;
    const char* entry;
    int32_t driverCode;
    int32_t reported;
  };
  const Case cases[] = {
      {"ao/0", "vqGENR_SetAttributeViReal64", -1074117701, -1074117701},
      {"ai/0", "vqGENR_SetAttributeViReal64", -1074117701, -1074098142},
      {"ai/0", "vqGENR_SetAttributeViReal64", -1074118079, -1074118635},
      {"ai/0", "vqGENR_SetAttributeViReal64", -1074000000, -1074000000},
      {"ai/0", "vqGENR_SetAttributeViReal64", 1073481728, 1073481728},  // a warning is a failure as well
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subsystem) + " " + std::to_string(c.driverCode));
    void* h = loHandle(LOConfigV1_open, c.subsystem, DEVICE_CONTEXT_LO_CONFIG);
    ASSERT_EQ(driver.failCall(c.entry, 0, c.driverCode, nullptr), 0);
    LOSynthConfiguration configuration{};
    EXPECT_EQ(LOConfigV1_setSynthConfiguration(h, 9, &configuration, nullptr, 0), c.reported);
    const auto lines = driver.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "ClearError s1");
    LOConfigV1_close(h);
    device_close(device);
    device = nullptr;
    driver.reset();
  }
}

class LO8257BasecardTest : public LO8257Host {
 protected:
  std::vector<uint8_t> clockRecord() const {
    size_t size = 0;
    vqsim_bcRecord(resourceName.c_str(), "setReferenceClockSource", nullptr, 0, &size);
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(vqsim_bcRecord(resourceName.c_str(), "setReferenceClockSource", bytes.data(), size, &size), 0);
    return bytes;
  }
  void clear() {
    driver.clearCallLog();
    vqsim_clearRequestLog();
  }
};

TEST_F(LO8257BasecardTest, ReferenceClockIsMappedForEachSideModuleFirst) {
  void* h = loHandle(BasecardConfigV1_open, "ao/0", DEVICE_CONTEXT_BASECARD_CONFIG);
  struct Case {
    uint32_t source;
    const char* moduleClock;
    uint32_t deviceSource;
    uint32_t hertz;
  };
  for (const Case& c : {Case{0, "OnboardClock", 1, 10000000}, Case{1, "RefIn", 1, 10000000},
                        Case{2, "PXI_CLK", 2, 100000000}, Case{3, "RefIn", 1, 10000000},
                        Case{4, "OnboardClock", 2, 100000000}}) {
    SCOPED_TRACE(c.source);
    clear();
    const BasecardReferenceClock clock{c.source, 6, 10000000.0};
    ASSERT_EQ(BasecardConfigV1_setReferenceClockSource(h, 0, 5, &clock), 0);
    EXPECT_EQ(driver.calls(), (std::vector<DriverCall>{{std::string("SetAttributeViString s1 1150001 ") +
                                                            c.moduleClock, 0}}));
    EXPECT_EQ(codes(), std::vector<uint32_t>{kBCReferenceClock});
    const uint32_t words[3] = {c.deviceSource, 6, c.hertz};
    std::vector<uint8_t> expected(12);
    std::memcpy(expected.data(), words, 12);
    EXPECT_EQ(clockRecord(), expected);
  }
  // Sources beyond 4 with selector 0 are refused here; other selectors are the transceiver's.
  clear();
  const BasecardReferenceClock unknown{5, 0, 0.0};
  EXPECT_EQ(BasecardConfigV1_setReferenceClockSource(h, 0, 0, &unknown), kInvalidParameter);
  const BasecardReferenceClock seven{7, 0, 0.0};
  EXPECT_EQ(BasecardConfigV1_setReferenceClockSource(h, 1, 0, &seven), kInvalidParameter);
  const BasecardReferenceClock one{1, 0, 10000000.0};
  ASSERT_EQ(BasecardConfigV1_setReferenceClockSource(h, 1, 0, &one), 0);
  EXPECT_TRUE(driver.lines().empty());
  EXPECT_EQ(codes(), std::vector<uint32_t>{kBCReferenceClock});
  BasecardConfigV1_close(h);
}

TEST_F(LO8257BasecardTest, MessagesGoToTheModuleFirstUnlessItsClockIsShared) {
  void* h = loHandle(BasecardConfigV1_open, "ao/0", DEVICE_CONTEXT_BASECARD_CONFIG);
  const uint32_t lock[2] = {7, 0};
  const BasecardReferenceClock shared{3, 0, 10000000.0};
  const BasecardReferenceClock internal{1, 0, 10000000.0};

  ASSERT_EQ(BasecardConfigV1_setReferenceClockSource(h, 0, 0, &internal), 0);
  clear();
  ASSERT_EQ(BasecardConfigV1_sendMessage(h, lock, 2, 1), 0);
  EXPECT_EQ(driver.calls(), (std::vector<DriverCall>{{"SetAttributeViBoolean s1 1250004 0", 0}, {"Commit s1", 0}}));
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kBCMessage, kBCPoll, kBCMessage}));

  ASSERT_EQ(BasecardConfigV1_setReferenceClockSource(h, 0, 0, &shared), 0);
  clear();
  ASSERT_EQ(BasecardConfigV1_sendMessage(h, lock, 2, 1), 0);
  EXPECT_EQ(driver.calls(), (std::vector<DriverCall>{{"SetAttributeViBoolean s1 1250004 0", 3}, {"Commit s1", 3}}))
      << "after the transceiver's message, its settle wait and its follow-up";
  EXPECT_EQ(pointee(0, "values"), bytesOf(7, 0, 0, 0, 0, 0, 0, 0));

  // Two zero values reach the module as two 0s, which it refuses: after the
  // transceiver's part while its clock is shared, before it otherwise.
  const uint32_t twoZeros[3] = {7, 0, 0};
  clear();
  EXPECT_EQ(BasecardConfigV1_sendMessage(h, twoZeros, 3, 1), kInvalidParameter);
  EXPECT_TRUE(driver.lines().empty());
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kBCMessage, kBCPoll, kBCMessage}));
  ASSERT_EQ(BasecardConfigV1_setReferenceClockSource(h, 0, 0, &internal), 0);
  clear();
  EXPECT_EQ(BasecardConfigV1_sendMessage(h, twoZeros, 3, 1), kInvalidParameter);
  EXPECT_TRUE(driver.lines().empty());
  EXPECT_TRUE(requests().empty());

  // Only zero values reach the module; other types keep the device first.
  struct Case {
    std::vector<uint32_t> values;
    uint32_t type;
    std::vector<std::string> lines;
    size_t requests;
  };
  const std::vector<Case> cases = {
      {{5, 6}, 2, {}, 2},
      {{5, 0}, 2, {"Initiate s1"}, 2},
      {{0}, 3, {"Abort s1"}, 1},
      {{}, 2, {"Initiate s1"}, 1},  // null values: both sides, the transceiver waits
  };
  for (const Case& c : cases) {
    clear();
    const uint32_t* values = c.values.empty() ? nullptr : c.values.data();
    ASSERT_EQ(BasecardConfigV1_sendMessage(h, values, static_cast<uint32_t>(c.values.size()), c.type), 0);
    EXPECT_EQ(driver.lines(), c.lines) << c.values.size() << " values, type " << c.type;
    EXPECT_EQ(requests().size(), c.requests);
    if (!c.lines.empty()) {
      EXPECT_EQ(driver.calls()[0].requestsBefore, c.requests) << "the device first";
    }
  }
  clear();
  EXPECT_EQ(BasecardConfigV1_sendMessage(h, nullptr, 0, 1), kInvalidParameter);
  EXPECT_TRUE(driver.lines().empty());
  EXPECT_TRUE(requests().empty());
  BasecardConfigV1_close(h);
}

TEST_F(LO8257DeviceTest, RfplatOpenOnTheModuleReadsItsTemperatureUntilItsDeviceSessionCloses) {
  ASSERT_EQ(device_open(options(false, loMember()).c_str(), "ao/0", &device), 0);
  ASSERT_EQ(driver.setReal64(kLoResource, 1150017, 41.5), 0);
  const std::string platformOptions = "{\"deviceInterfacePath\": " + jsonText(devicePath) +
                                      ", \"sessionUID\": \"uid-1\"" + loMember() + "}";
  void* platform = nullptr;
  ASSERT_EQ(rfplat_open(platformOptions.c_str(), nullptr, &platform), 0);
  double celsius = 0.0;
  ASSERT_EQ(rfplat_getTemperature(platform, "rxLo", 0, &celsius), 0);
  EXPECT_DOUBLE_EQ(celsius, 41.5);
  EXPECT_EQ(driver.lines().back(), "GetAttributeViReal64 s1 1150017");

  std::string unregistered = platformOptions;
  unregistered.replace(unregistered.find("uid-1"), 5, "uid-9");
  void* none = nullptr;
  EXPECT_EQ(rfplat_open(unregistered.c_str(), nullptr, &none), kInvalidParameter);

  // The device session's own adaptors, on the same driver session.
  void* contexts[2] = {};
  ASSERT_EQ(device_getContext(device, 1, 0, &contexts[0]), 0);
  ASSERT_EQ(device_getContext(device, 7, 0, &contexts[1]), 0);
  void* lo = nullptr;
  void* card = nullptr;
  ASSERT_EQ(LOConfigV1_open(nullptr, contexts[0], &lo), 0);
  ASSERT_EQ(BasecardConfigV1_open(nullptr, contexts[1], &card), 0);

  // Closing the device session closes the module's driver session; the
  // handle's call that would reach it is refused, and nothing reaches the
  // driver. The transceiver's own sensors are still read over the handle's
  // own device file. The device session's adaptors go with their handles.
  device_close(device);
  device = nullptr;
  EXPECT_EQ(driver.openSessionCount(), 0u);
  driver.clearCallLog();
  celsius = 0.0;
  EXPECT_EQ(rfplat_getTemperature(platform, "txLo", 0, &celsius), kInvalidParameter);
  EXPECT_DOUBLE_EQ(celsius, 0.0);
  EXPECT_TRUE(driver.lines().empty());
  EXPECT_EQ(rfplat_getTemperature(platform, "rfIn", 0, &celsius), 0);
  EXPECT_EQ(LOConfigV1_sendMessage(lo, nullptr, 0, 1), kInvalidParameter);
  EXPECT_EQ(BasecardConfigV1_sendMessage(card, nullptr, 0, 1), kInvalidParameter);
  EXPECT_TRUE(driver.lines().empty());
  rfplat_close(platform);
  EXPECT_TRUE(driver.lines().empty());
}

// An rfplat_open handle on the module that is left open (and never used
// again) does not keep the module's driver session: the device session's
// close ends it, and opening the device again gives exactly one.
TEST_F(LO8257DeviceTest, DeviceCloseEndsTheDriverSessionAnOpenRfplatHandleUses) {
  const std::string deviceOptions = options(false, loMember());
  ASSERT_EQ(device_open(deviceOptions.c_str(), "ao/0", &device), 0);
  const std::string platformOptions = "{\"deviceInterfacePath\": " + jsonText(devicePath) +
                                      ", \"sessionUID\": \"uid-1\"" + loMember() + "}";
  void* platform = nullptr;
  ASSERT_EQ(rfplat_open(platformOptions.c_str(), nullptr, &platform), 0);
  EXPECT_EQ(driver.openSessionCount(), 1u);

  driver.clearCallLog();
  device_close(device);
  device = nullptr;
  EXPECT_EQ(driver.lines(), std::vector<std::string>{"close s1"});
  EXPECT_EQ(driver.openSessionCount(), 0u);

  ASSERT_EQ(device_open(deviceOptions.c_str(), "ao/0", &device), 0);
  EXPECT_EQ(driver.openSessionCount(), 1u);
  driver.clearCallLog();
  rfplat_close(platform);
  EXPECT_TRUE(driver.lines().empty());
  EXPECT_EQ(driver.openSessionCount(), 1u);
  device_close(device);
  device = nullptr;
  EXPECT_EQ(driver.openSessionCount(), 0u);
}

// device_close on one thread while an rfplat_open handle's temperature
// reading on the module is in flight on another (the handle was not closed
// first): the reading ends with the driver's value; device_close waits for
// it, then closes the driver session once, in its own time under the
// companion-LO map's lock, so a device session reopened meanwhile under the
// same key opens its driver session only after the old one is closed. The
// handle's later readings are refused without reaching the driver.
TEST_F(LO8257DeviceTest, DeviceCloseDuringAnRfplatReadingClosesTheDriverSessionOnceTheReadingEnds) {
  const std::string deviceOptions = options(false, loMember());
  ASSERT_EQ(device_open(deviceOptions.c_str(), "ao/0", &device), 0);
  ASSERT_EQ(driver.setReal64(kLoResource, 1150017, 41.5), 0);
  const std::string platformOptions = "{\"deviceInterfacePath\": " + jsonText(devicePath) +
                                      ", \"sessionUID\": \"uid-1\"" + loMember() + "}";
  void* platform = nullptr;
  ASSERT_EQ(rfplat_open(platformOptions.c_str(), nullptr, &platform), 0);
  driver.clearCallLog();

  driver.holdReads(1);
  double celsius = 0.0;
  auto reading =
      std::async(std::launch::async, [&] { return rfplat_getTemperature(platform, "rxLo", 0, &celsius); });
  EXPECT_EQ(driver.waitForHeldRead(5000), 0);

  void* const closing = std::exchange(device, nullptr);
  auto closed = std::async(std::launch::async, [closing] { device_close(closing); });
  // device_close is in the map's lock once another thread cannot take it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (closed.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline && vq8217hal::loSessionMutex.try_lock()) {
    vq8217hal::loSessionMutex.unlock();
  }
  EXPECT_NE(closed.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "device_close returned while the reading still used the driver session";
  void* reopened = nullptr;
  auto reopening =
      std::async(std::launch::async, [&] { return device_open(deviceOptions.c_str(), "ao/0", &reopened); });
  // Time for a second driver session to open, were the key free already.
  for (int i = 0; i < 20 && driver.openSessionCount() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(driver.openSessionCount(), 1u) << "a second driver session opened beside the one still read";
  EXPECT_TRUE(driver.lines().empty()) << "the driver was reached while the reading was held";

  driver.holdReads(0);
  EXPECT_EQ(reading.get(), 0);
  EXPECT_DOUBLE_EQ(celsius, 41.5);
  closed.get();
  EXPECT_EQ(reopening.get(), 0);
  const std::vector<std::string> lines = driver.lines();
  const std::vector<std::string> first(lines.begin(), lines.begin() + std::min<ptrdiff_t>(std::ssize(lines), 3));
  EXPECT_EQ(first,
            (std::vector<std::string>{"GetAttributeViReal64 s1 1150017", "close s1", "InitWithOptions vqlo57 s2"}));
  const auto isClose = [](const std::string& line) { return line.starts_with("close"); };
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), isClose), 1);
  EXPECT_EQ(driver.openSessionCount(), 1u);

  driver.clearCallLog();
  celsius = 0.0;
  EXPECT_EQ(rfplat_getTemperature(platform, "rxLo", 0, &celsius), kInvalidParameter);
  EXPECT_DOUBLE_EQ(celsius, 0.0);
  EXPECT_TRUE(driver.lines().empty());
  rfplat_close(platform);
  device_close(reopened);
  EXPECT_EQ(driver.lines(), std::vector<std::string>{"close s2"});
  EXPECT_EQ(driver.openSessionCount(), 0u);
}

// The driver library is found by name; in a fresh process it is not there
// unless a test loaded one.
int openInFreshProcess(const char* standIn, const char* expectedText) {
  if (standIn != nullptr && !GenrStandIn::load(standIn).ready()) return 1;
  vqsim_reset();
  char name[64];
  char path[512];
  vqsim_defaultDevice(name, sizeof name, path, sizeof path);
  const std::string options = "{\"resourceName\": " + jsonText(name) +
                              ", \"deviceInterfacePath\": " + jsonText(path) + ", \"sessionUID\": \"u\"" +
                              loOptionMember() + "}";
  try {
    vq8217hal::AcqDeviceSession session(vq8217hal::makeSubsystemInstance(vq8217hal::kAcquisition, 0),
                                        options.c_str());
    return 2;
  } catch (const vqerr::Exception& failure) {
    std::fprintf(stderr, "%d %s\n", failure.status.code, failure.status.text());
    if (failure.status.code != kInvalidParameter) return 3;
    if (std::string(failure.status.text()).find(expectedText) == std::string::npos) return 4;
  }
  return vqsim_openFileCount() == 0 ? 0 : 5;
}

TEST(LO8257LoadTest, AMissingDriverOrEntryFailsTheOpenWithTheLoadersReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(openInFreshProcess(nullptr, "libvqgenr.so")), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(openInFreshProcess("libvqgenr_partial.so", "\"vqGENR_GetTickCount\"")),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vqtest
