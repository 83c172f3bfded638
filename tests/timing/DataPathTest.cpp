// The data-path family: the requests its construction and exports send, the
// delays quantized and converted, the status flags, and the wait for done.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/ClockWrap.h"
#include "tests/timing/TimingTestSupport.h"
#include "timing/DataPathHALImpl/DataPathSession.h"
#include "vq8217hal_datapath.h"

namespace vqtest {
namespace {

constexpr uint32_t kCheckStatus = 0x00204604;
constexpr uint32_t kClearStatus = 0x00204605;
constexpr uint32_t kGroupDelay = 0x00204606;
constexpr uint32_t kDelayRange = 0x00204607;
constexpr uint32_t kDataDelay = 0x00204608;
constexpr uint32_t kIgnoreOverflow = 0x00204609;
constexpr uint32_t kFrontEndType = 0x0020460A;
constexpr uint32_t kFrontEndDelay = 0x0020460B;
constexpr uint32_t kEqBypass = 0x0020460C;
constexpr uint32_t kPipelineDelay = 0x0020460D;
constexpr uint32_t kMarkerType = 0x0020460F;
constexpr uint32_t kMarkerDelay = 0x00204610;
constexpr uint32_t kIsDone = 0x00204611;
constexpr uint32_t kPreRouteType = 0x00204613;
constexpr uint32_t kPreRouteDelay = 0x00204614;
constexpr uint32_t kPostRouteType = 0x00204615;
constexpr uint32_t kPostRouteDelay = 0x00204616;
constexpr uint32_t kTimestampsType = 0x0020461C;
constexpr uint32_t kSendMessages = 0x0020461E;
constexpr uint32_t kVersion = 0x00204620;
constexpr uint32_t kDataPathSubSession = 0x00204621;
constexpr int32_t kTimedOut = -1074098044;

class DataPathTest : public TimingFixture {
 protected:
  void TearDown() override {
    datapath_close(handle);
    device.reset();
    TimingFixture::TearDown();
  }
  void open(uint32_t kind) {
    device = openDevice(kind);
    handle = handleOf(*device, 0, datapath_open);
  }
  // The fixed-point value a delay request sent.
  static vq8217hal_FxpValue sentValue(uint32_t code) {
    const auto input = onlyInput(code);
    return at<vq8217hal_FxpValue>(input, 0);
  }

  std::unique_ptr<vq8217hal::DeviceSession> device;
  void* handle = nullptr;
};

TEST_F(DataPathTest, ConstructionAsksForTheTypesOfItsKind) {
  const std::pair<uint32_t, std::vector<uint32_t>> cases[] = {
      {1, {kDataPathSubSession, kPreRouteType, kTimestampsType, kVersion, kFrontEndType}},
      {2, {kDataPathSubSession, kMarkerType, kPostRouteType, kFrontEndType}}};
  for (const auto& [kind, expected] : cases) {
    auto session = openDevice(kind);
    void* object = nullptr;
    ASSERT_EQ(contextOf(*session, 0, &object), 0);
    EXPECT_EQ(codes(), expected);
    EXPECT_EQ(pathOf(0), pathBytes({static_cast<uint16_t>(kind == 1 ? 2401 : 2400)}));
    vqsim_clearRequestLog();
    void* again = nullptr;
    ASSERT_EQ(contextOf(*session, 0, &again), 0);
    EXPECT_EQ(again, object);
    EXPECT_EQ(requestCount(), 0u);
  }
  // "none": the path is sent, then the session is refused; the next request starts over.
  auto none = openDevice(3);
  void* object = nullptr;
  EXPECT_EQ(contextOf(*none, 0, &object), kInvalid);
  EXPECT_EQ(codes(), std::vector<uint32_t>{kDataPathSubSession});
  EXPECT_EQ(pathOf(0), pathBytes({2400}));
  EXPECT_EQ(contextOf(*none, 0, &object), kInvalid);
  EXPECT_EQ(requestCount(), 2u);
  // A failed type request fails the build; nothing is kept.
  auto failing = openDevice(1);
  vqsim_setKernelStatus(kVersion, kKernelFailure);
  EXPECT_EQ(contextOf(*failing, 0, &object), kKernelFailure);
  vqsim_setKernelStatus(kVersion, 0);
  vqsim_clearRequestLog();
  ASSERT_EQ(contextOf(*failing, 0, &object), 0);
  EXPECT_EQ(codes().front(), kDataPathSubSession);
}

TEST_F(DataPathTest, DelaysAreQuantizedIntoTheTypesTheSessionRead) {
  open(1);
  struct Case {
    int32_t (*program)(void*, double);
    double delay;
    uint32_t code;
    vq8217hal_FxpValue sent;
  };
  const Case acquisition[] = {
      {datapath_programPreRouteTriggerDelay, 1.5, kPreRouteDelay, fxpValue(1.5 * (1 << 24), 1, 32, 8)},
      {datapath_programAnalogFrontEndDelay, -0.25, kFrontEndDelay, fxpValue(static_cast<uint64_t>(int64_t{-(1 << 22)}), 1, 32, 8)},
      // Never read on an acquisition session: {unsigned, 1, 1}, saturated.
      {datapath_programMarkerDelay, 1.5, kMarkerDelay, fxpValue(1, 0, 1, 1)},
      {datapath_programPostRouteEventDelay, 0.2, kPostRouteDelay, fxpValue(0, 0, 1, 1)},
  };
  for (const Case& c : acquisition) {
    vqsim_clearRequestLog();
    ASSERT_EQ(c.program(handle, c.delay), 0) << std::hex << c.code;
    const vq8217hal_FxpValue sent = sentValue(c.code);
    EXPECT_EQ(sent.bits & 0xFFFFFFFF, c.sent.bits & 0xFFFFFFFF) << std::hex << c.code;
    EXPECT_TRUE(sameType(sent.type, c.sent.type)) << std::hex << c.code;
  }
  // Values that are not finite quantize like any other: NaN is bits 0, the
  // infinities saturate to the limits of {signed, 32, 8}.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::pair<double, uint64_t> odd[] = {
      {std::numeric_limits<double>::quiet_NaN(), 0}, {kInf, 0x7FFFFFFF}, {-kInf, 0x80000000}};
  for (const auto& [delay, bits] : odd) {
    for (const Case& c : {acquisition[0], acquisition[1]}) {
      vqsim_clearRequestLog();
      ASSERT_EQ(c.program(handle, delay), 0) << delay;
      EXPECT_EQ(sentValue(c.code).bits & 0xFFFFFFFF, bits) << delay << std::hex << c.code;
    }
  }
  datapath_close(handle);
  handle = nullptr;
  open(2);
  vqsim_clearRequestLog();
  ASSERT_EQ(datapath_programPreRouteTriggerDelay(handle, 0.7), 0);
  const vq8217hal_FxpValue sent = sentValue(kPreRouteDelay);
  EXPECT_EQ(sent.bits, 1u);
  EXPECT_TRUE(sameType(sent.type, vq8217hal_FxpType{0, 1, 1}));
  vqsim_clearRequestLog();
  ASSERT_EQ(datapath_programMarkerDelay(handle, 2.0), 0);
  EXPECT_EQ(sentValue(kMarkerDelay).bits, uint64_t{2} << 24);
}

TEST_F(DataPathTest, ReadsSendTheCallersValuesAndWriteTheAnswers) {
  open(1);
  uint32_t first = 5, second = 6;
  ASSERT_EQ(datapath_readDataDelayRange(handle, &first, &second), 0);
  auto input = onlyInput(kDelayRange);
  EXPECT_EQ(at<uint32_t>(input, 0), 5u);
  EXPECT_EQ(at<uint32_t>(input, 4), 6u);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 1023u);
  vqsim_clearRequestLog();
  uint32_t pipeline = 7;
  ASSERT_EQ(datapath_readDSPPipelineDelay(handle, &pipeline), 0);
  EXPECT_EQ(at<uint32_t>(onlyInput(kPipelineDelay), 0), 7u);
  EXPECT_EQ(pipeline, 24u);

  vqsim_clearRequestLog();
  double delay = 0;
  ASSERT_EQ(datapath_readDSPGroupDelay(handle, &delay), 0);
  EXPECT_EQ(delay, 0.09375);
  // The default value goes out: bits 0 with {unsigned, 1, 1}.
  EXPECT_TRUE(sameBytes(at<vq8217hal_FxpValue>(onlyInput(kGroupDelay), 0), fxpValue(0, 0, 1, 1)));
  // The answer's bits are converted as they come: a signed value holds its
  // sign extension, and bits above the word length are not dropped.
  const struct {
    uint64_t bits;
    double expected;
  } routings[] = {
      {uint64_t(-3), -3.0 / 4096},
      {uint64_t(-3) & 0xFFFF, 65533.0 / 4096},
  };
  for (const auto& r : routings) {
    answer(0x00204617, fxpValue(r.bits, 1, 16, 4));
    ASSERT_EQ(datapath_getRoutingDelay(handle, &delay), 0);
    EXPECT_EQ(delay, r.expected) << std::hex << r.bits;
  }
  ASSERT_EQ(datapath_getPFI0FpgaDelay(handle, &delay), 0);
  EXPECT_EQ(delay, 0.09375);
  uint32_t aurora = 0;
  ASSERT_EQ(datapath_getAuroraDelay(handle, &aurora), 0);
  EXPECT_EQ(aurora, 40u);

  // A failed request writes nothing.
  vqsim_setKernelStatus(kDelayRange, kKernelFailure);
  first = 5;
  EXPECT_EQ(datapath_readDataDelayRange(handle, &first, &second), kKernelFailure);
  EXPECT_EQ(first, 5u);
  vqsim_setKernelStatus(kIsDone, kKernelFailure);
  bool done = true;
  EXPECT_EQ(datapath_isDone(handle, &done), kKernelFailure);
  EXPECT_TRUE(done);
  vqsim_setKernelStatus(kIsDone, 0);
  // Pointers whose values go into the request are refused before anything
  // is sent, even with a null handle.
  vqsim_clearRequestLog();
  EXPECT_EQ(datapath_readDataDelayRange(handle, &first, nullptr), kInvalid);
  EXPECT_EQ(datapath_readDSPPipelineDelay(handle, nullptr), kInvalid);
  EXPECT_EQ(datapath_clearStatus(handle, nullptr), kInvalid);
  EXPECT_EQ(datapath_readDSPGroupDelay(nullptr, nullptr), kInvalid);
  EXPECT_EQ(requestCount(), 0u);
}

// A pointer that only receives the answer is refused where the answer would
// be written: the request goes out as with any pointer, and a request that
// fails gives its own code, as it does to a caller with a pointer.
TEST_F(DataPathTest, AnAnswerWithNowhereToGoIsRefusedOnceItCame) {
  open(1);
  const struct {
    const char* name;
    uint32_t code;
    int32_t (*call)(void* handle, bool nowhere);
  } exports[] = {
      {"checkStatus", kCheckStatus, [](void* h, bool nowhere) {
         datapath_Status status{};
         return datapath_checkStatus(h, nowhere ? nullptr : &status);
       }},
      {"checkStatusWithContext", kCheckStatus, [](void* h, bool nowhere) {
         datapath_StatusWithContext status{};
         return datapath_checkStatusWithContext(h, nowhere ? nullptr : &status);
       }},
      {"readDSPGroupDelay", kGroupDelay, [](void* h, bool nowhere) {
         double delay = 0;
         return datapath_readDSPGroupDelay(h, nowhere ? nullptr : &delay);
       }},
      {"getPFI0FpgaDelay", 0x00204612, [](void* h, bool nowhere) {
         double delay = 0;
         return datapath_getPFI0FpgaDelay(h, nowhere ? nullptr : &delay);
       }},
      {"getRoutingDelay", 0x00204617, [](void* h, bool nowhere) {
         double delay = 0;
         return datapath_getRoutingDelay(h, nowhere ? nullptr : &delay);
       }},
      {"getAuroraDelay", 0x00204618, [](void* h, bool nowhere) {
         uint32_t delay = 0;
         return datapath_getAuroraDelay(h, nowhere ? nullptr : &delay);
       }},
      {"isDone", kIsDone, [](void* h, bool nowhere) {
         bool done = false;
         return datapath_isDone(h, nowhere ? nullptr : &done);
       }},
  };
  for (const auto& e : exports) {
    SCOPED_TRACE(e.name);
    for (const bool failing : {false, true}) {
      vqsim_setKernelStatus(e.code, failing ? kKernelFailure : 0);
      for (const bool nowhere : {false, true}) {
        vqsim_clearRequestLog();
        EXPECT_EQ(e.call(handle, nowhere), failing ? kKernelFailure : nowhere ? kInvalid : 0)
            << "failing " << failing << ", null " << nowhere;
        EXPECT_EQ(codes(), std::vector<uint32_t>{e.code});
      }
    }
    vqsim_setKernelStatus(e.code, 0);
    vqsim_clearRequestLog();
    EXPECT_EQ(e.call(nullptr, true), kInvalid);  // the handle first: nothing sent
    EXPECT_EQ(requestCount(), 0u);
  }
}

TEST_F(DataPathTest, StatusFlagsAreReadAndCleared) {
  open(1);
  datapath_StatusWithContext flags{1, 1, 1, 1, 1, 1, {0, 0}, 0x1111, 0x2222};
  answer(kCheckStatus, flags);
  uint8_t five[8];
  std::memset(five, 0xEE, sizeof five);
  ASSERT_EQ(datapath_checkStatus(handle, reinterpret_cast<datapath_Status*>(five)), 0);
  EXPECT_EQ(std::vector<uint8_t>(five, five + 8), (std::vector<uint8_t>{1, 1, 1, 1, 1, 0xEE, 0xEE, 0xEE}));
  datapath_StatusWithContext read{};
  ASSERT_EQ(datapath_checkStatusWithContext(handle, &read), 0);
  EXPECT_TRUE(sameBytes(read, flags));

  const datapath_Status clear{1, 0, 1, 0, 0};
  vqsim_clearRequestLog();
  ASSERT_EQ(datapath_clearStatus(handle, &clear), 0);
  const auto input = onlyInput(kClearStatus);
  EXPECT_EQ(std::vector<uint8_t>(input.begin(), input.begin() + 5), (std::vector<uint8_t>{1, 0, 1, 0, 0}));
  datapath_Status after{};
  ASSERT_EQ(datapath_checkStatus(handle, &after), 0);
  EXPECT_EQ(after.flag0 + after.flag2, 0);
  EXPECT_EQ(after.flag1 + after.flag3 + after.flag4, 3);
}

TEST_F(DataPathTest, SettingsAndMessagesPassThrough) {
  open(2);
  ASSERT_EQ(datapath_programDataDelay(handle, 77), 0);
  EXPECT_EQ(kept<uint32_t>(kDataDelay, "delay"), 77u);
  ASSERT_EQ(datapath_programDSPIgnoreOverflow(handle, true), 0);
  EXPECT_EQ(kept<uint8_t>(kIgnoreOverflow, "ignore"), 1);
  ASSERT_EQ(datapath_programEqBypass(handle, false), 0);
  EXPECT_EQ(kept<uint8_t>(kEqBypass, "bypass"), 0);
  const uint64_t messages[3] = {1, 2, 3};
  ASSERT_EQ(datapath_sendMessages(handle, messages, 3), 0);
  EXPECT_EQ(kept<uint64_t>(kSendMessages, "messages"), reinterpret_cast<uintptr_t>(messages));
  EXPECT_EQ(kept<uint32_t>(kSendMessages, "count"), 3u);
  // The kernel reads the messages and checks their address: a null one goes to it.
  for (const uint32_t count : {0u, 3u}) {
    ASSERT_EQ(datapath_sendMessages(handle, nullptr, count), 0);
    EXPECT_EQ(kept<uint64_t>(kSendMessages, "messages"), 0u);
    EXPECT_EQ(kept<uint32_t>(kSendMessages, "count"), count);
  }
}

TEST_F(DataPathTest, WaitForDonePollsUntilIdle) {
  open(1);
  ASSERT_EQ(datapath_waitForDone(handle), 0);
  EXPECT_EQ(codes(), std::vector<uint32_t>{kIsDone});

  vqsim_timingSetBusyPolls(resourceName.c_str(), 3);
  vqsim_clearRequestLog();
  ASSERT_EQ(datapath_waitForDone(handle), 0);
  EXPECT_EQ(codes(), std::vector<uint32_t>(4, kIsDone));
  bool done = false;
  ASSERT_EQ(datapath_isDone(handle, &done), 0);
  EXPECT_TRUE(done);

  // A failing poll ends the wait with its own status, after one poll; also
  // when its answer says done (the failure is not taken for success).
  for (const int64_t busy : {int64_t{-1}, int64_t{0}}) {
    SCOPED_TRACE(busy);
    vqsim_timingSetBusyPolls(resourceName.c_str(), busy);
    vqsim_setKernelStatus(kIsDone, kKernelFailure);
    vqsim_clearRequestLog();
    EXPECT_EQ(datapath_waitForDone(handle), kKernelFailure);
    EXPECT_EQ(requestCount(), 1u);
  }
  vqsim_timingSetBusyPolls(resourceName.c_str(), -1);
  // A poll that fails with the timeout's own code is told as the timeout.
  vqsim_setKernelStatus(kIsDone, kTimedOut);
  vqsim_clearRequestLog();
  void* object = device->getContext(0, 0);
  try {
    static_cast<datapathhal::DataPathHALInterface*>(object)->waitForDone();
    ADD_FAILURE() << "no failure";
  } catch (const vqerr::ExceptionBase& error) {
    EXPECT_EQ(error.status.code, kTimedOut);
    const std::string text = error.status.json != nullptr ? error.status.json : "";
    EXPECT_NE(text.find("Waiting For Device To Transition To Idle"), std::string::npos) << text;
  }
  EXPECT_EQ(requestCount(), 1u);
}

TEST_F(DataPathTest, WaitForDoneTimesOutAfterItsBudget) {
  open(1);
  vqsim_timingSetBusyPolls(resourceName.c_str(), -1);
  void* object = device->getContext(0, 0);
  auto* session = static_cast<datapathhal::DataPathHALInterface*>(object);
  // The whole budget passes, polling on the way. How often depends on the
  // machine: a thread that the scheduler holds up for the whole budget right
  // after its first poll polls once more, after the budget, and no more. So
  // the wait is timed again, a few times at most, until one has polled in
  // between; a wait that never polls in between never does.
  size_t mostPolls = 0;
  for (int attempt = 0; attempt < 5 && mostPolls <= 2; ++attempt) {
    vqsim_clearRequestLog();
    // Timed on the clock the wait reads.
    const uint64_t startNs = atut::Poller::nowNs();
    try {
      session->waitForDone();
      ADD_FAILURE() << "no timeout";
    } catch (const vqerr::ExceptionBase& error) {
      EXPECT_EQ(error.status.code, kTimedOut);
      const std::string text = error.status.json != nullptr ? error.status.json : "";
      for (const char* part : {"vqmxl::kErrorOperationTimedOut", "mxlator_vq8217HAL", "kUsageTypeSource",
                               "Waiting For Device To Transition To Idle"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
      }
    }
    EXPECT_GE(atut::Poller::nowNs() - startNs, 15'000'000u);
    const std::vector<uint32_t> sent = codes();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kIsDone), std::ssize(sent)) << "only polls";
    mostPolls = std::max(mostPolls, sent.size());
  }
  EXPECT_GT(mostPolls, 2u);
  EXPECT_EQ(datapath_waitForDone(handle), kTimedOut);
}

// A wait begun 5 ms before the picosecond clock reading wraps runs on to its
// 15 ms budget across the wrap and then times out, instead of polling for
// ever (in a child process: the simulated clock is not moved back; an alarm
// ends a child that hangs).
TEST_F(DataPathTest, AWaitBegunJustBeforeThePicosecondClockWrapsRunsOutItsBudget) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  open(1);
  vqsim_timingSetBusyPolls(resourceName.c_str(), -1);
  auto* session = static_cast<datapathhal::DataPathHALInterface*>(device->getContext(0, 0));
  const auto child = [&]() -> std::string {
    ::alarm(20);
    if (!moveClockBeforePicosecondWrap(5000000)) return "the clock was not moved\n";
    const uint64_t startNs = atut::Poller::nowNs();
    int32_t code = 0;
    try {
      session->waitForDone();
    } catch (const vqerr::ExceptionBase& error) {
      code = error.status.code;
    }
    const uint64_t tookNs = atut::Poller::nowNs() - startNs;
    if (code != kTimedOut || tookNs < 15000000) {
      return "code " + std::to_string(code) + " after " + std::to_string(tookNs) + " ns\n";
    }
    return "";
  };
  EXPECT_EXIT(exitWithProblems(child()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vqtest
