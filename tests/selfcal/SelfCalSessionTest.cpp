// The selfcal_ family through device context 24: the option text that
// reaches the calibration library, results and failures of the calls, the
// self-test's message, time-outs, and the library table.
#include <cjson/cJSON.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "selfcal/DeviceHALImpl/SelfCalDispatchSession.h"
#include "selfcal/SelfCalHALImpl/SelfCalHALSession.h"
#include "selfcal/SelfCalHALImpl/SelfCalLibrary.h"
#include "selfcal/SelfCalHALImpl/TaskQueue.h"
#include "tests/rfconfig/GenrStandIn.h"
#include "tests/selfcal/SelfCalTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HalLibrary.h"
#include "tests/support/ThrownErrors.h"

namespace vqtest {
namespace {

constexpr int32_t kUnsupported = -52002;
constexpr int32_t kSoftwareFault = -52003;
constexpr int32_t kInvalidParameter = -52005;
constexpr int32_t kTimedOut = -52007;

class SelfCalSession : public SelfCalFixture {
 protected:
  void SetUp() override {
    SelfCalFixture::SetUp();
    device = openDevice(options());
    handle = openHandle(*device);
    vqsim_selfcalRunEngineCleanup();  // every test opens its library anew
  }
  void TearDown() override {
    selfcal_close(handle);
    device.reset();
    SelfCalFixture::TearDown();
  }

  std::unique_ptr<vq8217hal::DeviceSession> device;
  void* handle = nullptr;
};

TEST_F(SelfCalSession, OptionTextReachesTheLibraryExactly) {
  using Run = int32_t (*)(void*);
  struct Case {
    const char* what;
    Run run;
    const char* function;
    const char* options;
  };
  const Case cases[] = {
      {"self-calibration", [](void* h) { return selfcal_selfCalibrate(h, "PXI_CLK"); }, "vqTRX2Cal_SelfCalibrate",
       "bitfileName:B.lvbitx,refClock:PXI_CLK,"},
      {"standalone", [](void* h) { return selfcal_standaloneSelfCalibrate(h); }, "vqTRX2Cal_StandaloneSelfCalibrate",
       "bitfileName:B.lvbitx,refClock:,"},
      {"range without rate",
       [](void* h) { return selfcal_ANLZ_SelfCalibrateRange(h, "RefIn", 5, 0, 1, 2, 3, 4, 1.25); },
       "vqTRX2Cal_ANLZSelfCalibrateRange", "bitfileName:B.lvbitx,refClock:RefIn,"},
      {"range with rate",
       [](void* h) { return selfcal_GENR_SelfCalibrateRange(h, "RefIn", 5, 1, 1, 2, 3, 4, 1.25); },
       "vqTRX2Cal_GENRSelfCalibrateRange", "bitfileName:B.lvbitx,refClock:RefIn,iqRate:1.25,"},
      {"whole rate", [](void* h) { return selfcal_GENR_SelfCalibrateRange(h, "", 0, 1, 0, 0, 0, 0, 250e6); },
       "vqTRX2Cal_GENRSelfCalibrateRange", "bitfileName:B.lvbitx,refClock:,iqRate:250000000,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vqsim_reset();
    EXPECT_EQ(c.run(handle), 0);
    const auto made = calls(c.function);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_STREQ(made[0].library, kGroupB);
    EXPECT_STREQ(made[0].resource, resourceName.c_str());
    EXPECT_STREQ(made[0].options, c.options);
  }
  const auto range = calls("vqTRX2Cal_GENRSelfCalibrateRange");
  ASSERT_EQ(range.size(), 1u);
  EXPECT_EQ(range[0].steps, 0);
}

TEST_F(SelfCalSession, RangeValuesPassUnchanged) {
  ASSERT_EQ(selfcal_ANLZ_SelfCalibrateRange(handle, "RefIn", -9, 0, 1.5, -2.5, 3e9, 4e-3, 0), 0);
  const auto made = calls("vqTRX2Cal_ANLZSelfCalibrateRange");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].steps, -9);
  EXPECT_EQ(made[0].values[0], 1.5);
  EXPECT_EQ(made[0].values[1], -2.5);
  EXPECT_EQ(made[0].values[2], 3e9);
  EXPECT_EQ(made[0].values[3], 4e-3);
}

TEST_F(SelfCalSession, LibraryResults) {
  vqsim_selfcalSetResult("vqTRX2Cal_SelfCalibrate", 3);
  EXPECT_EQ(selfcal_selfCalibrate(handle, "RefIn"), 0);  // a positive result is success
  vqsim_selfcalSetResult("vqTRX2Cal_SelfCalibrate", -1074118000);
  EXPECT_EQ(selfcal_selfCalibrate(handle, "RefIn"), -1074118000);
  vqsim_selfcalThrow("vqTRX2Cal_StandaloneSelfCalibrate", 1);
  EXPECT_EQ(selfcal_standaloneSelfCalibrate(handle), 0);  // a standard exception is the result 0
  EXPECT_EQ(selfcal_selfCalibrate(handle, nullptr), kSoftwareFault);
  EXPECT_EQ(selfcal_selfCalibrate(nullptr, "RefIn"), kInvalidParameter);
}

// The exports that take a reference clock, called with a given text.
struct RefClockExport {
  const char* what;
  int32_t (*run)(void* handle, const char* refClock);
  const char* function;  // the library entry it reaches
};
const RefClockExport kRefClockExports[] = {
    {"self-calibration", [](void* h, const char* r) { return selfcal_selfCalibrate(h, r); }, "vqTRX2Cal_SelfCalibrate"},
    {"analyzer range",
     [](void* h, const char* r) { return selfcal_ANLZ_SelfCalibrateRange(h, r, 0, 0, 0, 0, 0, 0, 0); },
     "vqTRX2Cal_ANLZSelfCalibrateRange"},
    {"generator range",
     [](void* h, const char* r) { return selfcal_GENR_SelfCalibrateRange(h, r, 0, 0, 0, 0, 0, 0, 0); },
     "vqTRX2Cal_GENRSelfCalibrateRange"},
};

// A null reference clock cannot become the text the session takes: the
// export fails with -52003 and the library is not even loaded; a text goes
// through as before. A null handle is still found first.
TEST_F(SelfCalSession, ANullReferenceClockFailsAtTheExport) {
  for (const RefClockExport& e : kRefClockExports) {
    SCOPED_TRACE(e.what);
    vqsim_reset();
    vqsim_selfcalRunEngineCleanup();
    EXPECT_EQ(e.run(handle, nullptr), kSoftwareFault);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(e.run(nullptr, nullptr), kInvalidParameter);
    EXPECT_EQ(e.run(handle, "RefIn"), 0);
    const auto made = calls(e.function);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_STREQ(made[0].options, "bitfileName:B.lvbitx,refClock:RefIn,");
  }
}

TEST_F(SelfCalSession, TheStatusEntryIsAskedOnceAndARefusalFailsOnlyThatCall) {
  vqsim_selfcalSetResult("TBDLLStatus", 1);
  EXPECT_EQ(selfcal_selfCalibrate(handle, "RefIn"), kSoftwareFault);
  EXPECT_TRUE(calls("vqTRX2Cal_SelfCalibrate").empty());
  EXPECT_EQ(selfcal_selfCalibrate(handle, "RefIn"), 0);
  EXPECT_EQ(calls("TBDLLStatus").size(), 1u);
  EXPECT_EQ(calls("vqTRX2Cal_SelfCalibrate").size(), 1u);
}

TEST_F(SelfCalSession, MissingEntries) {
  for (const char* entry : {"vqTRX2Cal_GENRSelfCalibrateRange", "TBDLLStatus"}) {
    ASSERT_EQ(vqsim_libRemoveEntry(kGroupB, entry), 0);
  }
  // Without its status entry the library is refused before any call.
  EXPECT_EQ(selfcal_selfCalibrate(handle, "RefIn"), kUnsupported);
  EXPECT_TRUE(calls().empty());
  auto other = openDevice(options());
  vqsim_reset();
  ASSERT_EQ(vqsim_libRemoveEntry(kGroupB, "vqTRX2Cal_GENRSelfCalibrateRange"), 0);
  void* second = openHandle(*other);
  EXPECT_EQ(selfcal_GENR_SelfCalibrateRange(second, "RefIn", 0, 0, 0, 0, 0, 0, 0), kUnsupported);
  EXPECT_TRUE(calls("vqTRX2Cal_GENRSelfCalibrateRange").empty());
  EXPECT_EQ(selfcal_ANLZ_SelfCalibrateRange(second, "RefIn", 0, 0, 0, 0, 0, 0, 0), 0);
  selfcal_close(second);
}

TEST_F(SelfCalSession, SelfTestMessages) {
  struct Case {
    const char* what;
    int32_t code;
    int32_t selfTestResult;
    const char* message;
    int32_t expected;
    std::vector<std::string> items;  // texts that the elaboration holds
    const char* absent = nullptr;    // a text it must not hold
  };
  // A failure with a message is never returned: it is left to the record,
  // whose code is the self-test result as the entry gave it.
  const Case cases[] = {
      {"JSON pairs", 0, 42, R"({"list": [["Temp", "ok"], {"a": 1}, ["Lock", "failed"]]})", 0,
       {R"("usage":"Temp")", R"("usage":": ")", R"("usage":"ok")", R"("type":"empty")", R"("usage":"failed")"}},
      {"text and failure, result shows it", -1074097000, -7, "board not answering", 0,
       {R"("usage":"board not answering")"}},
      {"text and failure, result 0", -1074097000, 0, "board not answering", 0,
       {R"("usage":"board not answering")"}},
      {"JSON pairs and failure, result 0", -1074097000, 0, R"({"list": [["Lock", "failed"]]})", 0,
       {R"("usage":"Lock")", R"("usage":"failed")"},
       R"("usage":"{)"},  // the pairs explain it: the whole text is not added
      {"text, not JSON, and success: nothing added", 0, 7, "all fine", 0, {}, R"("usage")"},
      {"failure without message", -1074097001, 42, nullptr, -1074097001, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vqsim_selfcalSetResult("vqTRX2Cal_IntermediateSelfTestDevice", c.code);
    vqsim_selfcalSetSelfTest(c.selfTestResult, c.message);
    vqerr::Status status;
    EXPECT_EQ(selfcal_intermediateSelfTestDevice(handle, reinterpret_cast<vq8217hal_Status*>(&status)), c.expected);
    const std::string text = status.text();
    if (c.message != nullptr) {
      EXPECT_EQ(status.code, c.selfTestResult);
      EXPECT_EQ(text.find("{\"a\""), std::string::npos);
    }
    for (const std::string& item : c.items) {
      EXPECT_NE(text.find(item), std::string::npos) << item;
    }
    if (c.absent != nullptr) {
      EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
    }
    EXPECT_EQ(vqsim_selfcalOpenEngineHandles(), 0);  // the message was released
  }
  EXPECT_EQ(selfcal_intermediateSelfTestDevice(handle, nullptr), kSoftwareFault);
}

// An engine string is read up to its NUL, never past its count: the block
// holds the count and that many characters, with no terminator promised.
// Each block here is allocated with exactly the bytes given, so that a read
// past them shows under the sanitizers.
TEST(SelfCalEngineText, ReadUpToTheNulWithinTheCount) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    int32_t count;
    std::string characters;  // what the block holds after the count, and nothing more
    const char* expected;
  };
  const Case cases[] = {
      {"terminated", 5, "hello\0"s, "hello"},
      {"unterminated: its count of characters", 5, "hello", "hello"},
      {"an embedded NUL ends it", 5, "ab\0cd"s, "ab"},
      {"characters beyond the count are not read", 3, "abcdef", "abc"},
      // No character of the block is the string's, whatever follows the count.
      {"count 0, nothing after it", 0, "", ""},
      {"count 0, terminated text after it", 0, "abc\0"s, ""},
      {"negative count", -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> block(sizeof(int32_t) + c.characters.size());
    std::memcpy(block.data(), &c.count, sizeof c.count);
    std::memcpy(block.data() + sizeof(int32_t), c.characters.data(), c.characters.size());
    auto* text = reinterpret_cast<selfcalhal::LStr*>(block.data());
    EXPECT_EQ(selfcalhal::textOf(&text), c.expected);
  }
  EXPECT_EQ(selfcalhal::textOf(nullptr), "");
  selfcalhal::LStr* none = nullptr;
  EXPECT_EQ(selfcalhal::textOf(&none), "");
  // A long message is read whole.
  const std::string longText((1u << 20) + 3, 'm');
  const int32_t count = static_cast<int32_t>(longText.size());
  std::vector<char> storage(sizeof(int32_t) + longText.size());
  std::memcpy(storage.data(), &count, sizeof count);
  std::memcpy(storage.data() + sizeof(int32_t), longText.data(), longText.size());
  auto* text = reinterpret_cast<selfcalhal::LStr*>(storage.data());
  EXPECT_EQ(selfcalhal::textOf(&text), longText);
}

TEST_F(SelfCalSession, ACallThatDoesNotEndInTimeTimesOutAndTheNextCallWorks) {
  ASSERT_EQ(selfcal_selfCalibrate(handle, "RefIn"), 0);  // library and status entry ready
  ASSERT_EQ(vqsim_setClock(VQSIM_TIME_SCRIPTED, 4000000), 0);              // 4 hours in 3.6 ms
  ASSERT_EQ(vqsim_selfcalHold("vqTRX2Cal_SelfCalibrate"), 0);
  EXPECT_EQ(selfcal_selfCalibrate(handle, "late"), kTimedOut);
  vqsim_selfcalThrow("vqTRX2Cal_StandaloneSelfCalibrate", 2);  // counts itself never done
  EXPECT_EQ(selfcal_standaloneSelfCalibrate(handle), kTimedOut);
  ASSERT_EQ(vqsim_setClock(VQSIM_TIME_SCRIPTED, 1), 0);
  vqsim_selfcalSetResult("vqTRX2Cal_SelfCalibrate", -7);
  ASSERT_EQ(vqsim_selfcalRelease("vqTRX2Cal_SelfCalibrate"), 0);  // the late call ends into its own cells
  vqsim_selfcalSetResult("vqTRX2Cal_ANLZSelfCalibrateRange", 0);
  EXPECT_EQ(selfcal_ANLZ_SelfCalibrateRange(handle, "RefIn", 0, 0, 0, 0, 0, 0, 0), 0);
}

// A side of a dispatch session that answers every call with 0.
class AnsweringSide final : public selfcalhal::SelfCalHALInterface {
 public:
  void intermediateSelfTestDevice(vqerr::Status*) override {}
  int32_t selfCalibrate(const std::string&) override { return 0; }
  int32_t standaloneSelfCalibrate() override { return 0; }
  int32_t ANLZ_SelfCalibrateRange(const std::string&, int64_t, bool, double, double, double, double, double) override {
    return 0;
  }
  int32_t GENR_SelfCalibrateRange(const std::string&, int64_t, bool, double, double, double, double, double) override {
    return 0;
  }
};

// Each failure raised under an export names, as its "file", the source unit
// it belongs to: the exported family, the session, the runner's poller and
// the dispatch session; component and error constant as raised.
TEST_F(SelfCalSession, FailuresNameTheirSourceUnit) {
  void* object = nullptr;
  ASSERT_EQ(contextOf(*device, &object), 0);
  selfcalhal::SelfCalDispatchSession dispatch(std::make_unique<AnsweringSide>(), std::make_unique<AnsweringSide>());
  void* dispatchHandle = nullptr;
  ASSERT_EQ(selfcal_open(nullptr, contextOwner().hand<selfcalhal::SelfCalHALInterface>(&dispatch), &dispatchHandle),
            0);
  ASSERT_EQ(selfcal_selfCalibrate(handle, "RefIn"), 0);  // library and status entry ready

  struct Case {
    const char* what;
    std::function<int32_t()> run;
    int32_t code;
    const char* file;
    const char* constant;
    const char* line = nullptr;  // where the unit fixes it
  };
  void* taken = handle;  // an address that already holds a handle
  const Case cases[] = {
      {"open without an address", [&] { return selfcal_open(nullptr, object, nullptr); }, kInvalidParameter,
       "SelfCalHALImpl/SelfCalHALImpl", "vqapalerr_invalidParameter"},
      {"open over a handle", [&] { return selfcal_open(nullptr, object, &taken); }, kInvalidParameter,
       "SelfCalHALImpl/SelfCalHALImpl", "vqapalerr_invalidParameter"},
      {"negative library result",
       [&] {
         vqsim_selfcalSetResult("vqTRX2Cal_SelfCalibrate", -1074118000);
         return selfcal_selfCalibrate(handle, "RefIn");
       },
       -1074118000, "SelfCalHALImpl/SelfCalHALSession", "retCode"},
      {"self-test without a status record", [&] { return selfcal_intermediateSelfTestDevice(handle, nullptr); },
       kSoftwareFault, "SelfCalHALImpl/SelfCalHALSession", "vqapalerr_softwareFaultAPALInternalUseOnly"},
      {"call not done in time",
       [&] {
         EXPECT_EQ(vqsim_setClock(VQSIM_TIME_SCRIPTED, 4000000), 0);  // 4 hours in 3.6 ms
         EXPECT_EQ(vqsim_selfcalHold("vqTRX2Cal_StandaloneSelfCalibrate"), 0);
         const int32_t code = selfcal_standaloneSelfCalibrate(handle);
         EXPECT_EQ(vqsim_setClock(VQSIM_TIME_SCRIPTED, 1), 0);
         EXPECT_EQ(vqsim_selfcalRelease("vqTRX2Cal_StandaloneSelfCalibrate"), 0);
         return code;
       },
       kTimedOut, "atut/poller/Poller", "", "83"},  // a platform status: no error constant
      {"dispatch, unknown reference clock", [&] { return selfcal_selfCalibrate(dispatchHandle, "Unknown"); },
       kInvalidParameter, "DeviceHALImpl/SelfCalDispatchSession", "vqapalerr_invalidParameter"},
      {"dispatch, self-test", [&] { return selfcal_intermediateSelfTestDevice(dispatchHandle, nullptr); },
       kUnsupported, "DeviceHALImpl/SelfCalDispatchSession", "vqapalerr_featureUnsupported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThrownErrors thrown;
    EXPECT_EQ(c.run(), c.code);
    ASSERT_FALSE(thrown.texts().empty());
    EXPECT_EQ(thrown.first("file"), c.file) << thrown.texts().front();
    EXPECT_EQ(thrown.first("component"), "vq8217hal") << thrown.texts().front();
    EXPECT_EQ(thrown.first("error_constant"), c.constant) << thrown.texts().front();
    if (c.line != nullptr) {
      EXPECT_EQ(thrown.first("line"), c.line);
    }
  }
  EXPECT_EQ(taken, handle);
  selfcal_close(dispatchHandle);
}

// Calls on one handle from several threads: each call gets the code its own
// library call returned, whether the calls overlap or follow each other.
class SelfCalSharedHandle : public SelfCalSession {
 protected:
  static constexpr const char* kEntry = "vqTRX2Cal_SelfCalibrate";
  static std::string optionsFor(const char* refClock) {
    return std::string("bitfileName:B.lvbitx,refClock:") + refClock + ",";
  }
  // Each reference clock gets its own library result.
  struct Call {
    const char* refClock;
    int32_t result;
  };
  static constexpr Call kCalls[] = {{"A", -2000}, {"B", -1000}, {"C", 0}};
  void scriptResults() {
    for (const Call& call : kCalls) {
      ASSERT_EQ(vqsim_selfcalSetResultFor(kEntry, optionsFor(call.refClock).c_str(), call.result), 0);
    }
  }
};

TEST_F(SelfCalSharedHandle, OverlappingCallsEachGetTheirOwnCode) {
  ASSERT_EQ(selfcal_selfCalibrate(handle, "ready"), 0);  // library and status entry ready
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    vqsim_reset();
    scriptResults();
    ASSERT_EQ(vqsim_selfcalHold(kEntry), 0);
    int32_t codes[3] = {1, 1, 1};
    std::vector<std::thread> threads;
    threads.emplace_back([&] { codes[0] = selfcal_selfCalibrate(handle, kCalls[0].refClock); });
    ASSERT_EQ(vqsim_selfcalWaitForCalls(1, kCallWaitMs), 0);
    for (int i = 1; i < 3; ++i) {
      threads.emplace_back([&, i] { codes[i] = selfcal_selfCalibrate(handle, kCalls[i].refClock); });
    }
    // While the first call is in the library, the others wait for it.
    EXPECT_EQ(vqsim_selfcalWaitForCalls(2, 100), -ETIMEDOUT);
    ASSERT_EQ(vqsim_selfcalRelease(kEntry), 0);
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(codes[i], kCalls[i].result) << kCalls[i].refClock;
    const auto made = calls(kEntry);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].options, optionsFor("A"));
  }
}

TEST_F(SelfCalSharedHandle, CallsThatDoNotOverlapGetTheLibraryCodesInOrder) {
  scriptResults();
  for (const Call& call : kCalls) {
    int32_t code = 1;
    std::thread([&] { code = selfcal_selfCalibrate(handle, call.refClock); }).join();
    EXPECT_EQ(code, call.result) << call.refClock;
  }
  const auto made = calls();
  ASSERT_EQ(made.size(), 4u);
  EXPECT_STREQ(made[0].function, "TBDLLStatus");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(made[i + 1].function, kEntry);
    EXPECT_EQ(made[i + 1].options, optionsFor(kCalls[i].refClock));
  }
}

// A call held in the library keeps only its own session waiting: another
// session's calls, its first (which sets up the session's library, entry
// table and runner and asks the status entry) included, run and end
// meanwhile on the queue's other workers. Each must end while the first call
// is still held (a lock wider than the session's would keep it waiting for
// the release); a call on the held session waits for it.
TEST_F(SelfCalSharedHandle, AHeldCallHoldsUpItsOwnSessionOnly) {
  auto other = openDevice(options());
  void* second = openHandle(*other);
  ASSERT_EQ(selfcal_selfCalibrate(handle, "ready"), 0);
  vqsim_reset();
  scriptResults();
  vqsim_selfcalSetResult("vqTRX2Cal_StandaloneSelfCalibrate", -1000);
  vqsim_selfcalSetSelfTest(3, nullptr);
  ASSERT_EQ(vqsim_selfcalHold(kEntry), 0);
  int32_t held = 1;
  std::thread first([&] { held = selfcal_selfCalibrate(handle, "A"); });
  ASSERT_EQ(vqsim_selfcalWaitForCalls(1, kCallWaitMs), 0);
  const auto whileHeld = [&](const char* name, std::function<int32_t()> call) {
    auto answer = std::async(std::launch::async, std::move(call));
    if (answer.wait_for(std::chrono::milliseconds(kCallWaitMs)) != std::future_status::ready) {
      ADD_FAILURE() << name << " waited for the other session's call";
      vqsim_selfcalRelease(kEntry);
    }
    return answer.get();
  };
  EXPECT_EQ(whileHeld("first call", [&] { return selfcal_standaloneSelfCalibrate(second); }), -1000);
  EXPECT_EQ(whileHeld("range calibration",
                      [&] { return selfcal_GENR_SelfCalibrateRange(second, "RefIn", 0, 0, 0, 0, 0, 0, 0); }),
            0);
  vqerr::Status status;
  EXPECT_EQ(whileHeld("self-test",
                      [&] {
                        return selfcal_intermediateSelfTestDevice(second, reinterpret_cast<vq8217hal_Status*>(&status));
                      }),
            0);
  EXPECT_EQ(status.code, 3);
  // The held session's next call waits.
  int32_t waited = 1;
  std::thread next([&] { waited = selfcal_standaloneSelfCalibrate(handle); });
  const size_t made = vqsim_selfcalCallCount();
  EXPECT_EQ(vqsim_selfcalWaitForCalls(made + 1, 100), -ETIMEDOUT);
  ASSERT_EQ(vqsim_selfcalRelease(kEntry), 0);
  first.join();
  next.join();
  EXPECT_EQ(held, -2000);
  EXPECT_EQ(waited, -1000);
  const auto all = calls();
  ASSERT_EQ(all.size(), made + 1);
  EXPECT_STREQ(all[0].function, kEntry);
  EXPECT_STREQ(all[1].function, "TBDLLStatus");  // the other session's set-up, while the call was held
  EXPECT_STREQ(all.back().function, "vqTRX2Cal_StandaloneSelfCalibrate");
  selfcal_close(second);
}

// A call made from a worker of the task queue waits its turn like any other
// caller: the queue grows, so the held call's own task still runs and ends.
TEST_F(SelfCalSharedHandle, ACallFromAWorkerOfTheQueueWaitsItsTurn) {
  ASSERT_EQ(selfcal_selfCalibrate(handle, "ready"), 0);
  vqsim_reset();
  scriptResults();
  ASSERT_EQ(vqsim_selfcalHold(kEntry), 0);
  int32_t held = 1;
  std::thread first([&] { held = selfcal_selfCalibrate(handle, "A"); });
  ASSERT_EQ(vqsim_selfcalWaitForCalls(1, kCallWaitMs), 0);
  auto cells = std::make_shared<selfcalhal::CallCells>();
  selfcalhal::TaskHolder task(std::make_unique<selfcalhal::FunctorTaskWithReturn<std::function<int32_t()>>>(
      cells, [h = handle] { return selfcal_selfCalibrate(h, "B"); }));
  selfcalhal::selfCalTaskQueue().enqueue(task);
  EXPECT_EQ(vqsim_selfcalWaitForCalls(2, 100), -ETIMEDOUT);
  ASSERT_EQ(vqsim_selfcalRelease(kEntry), 0);
  first.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallWaitMs);
  while (cells->done.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(held, -2000);
  ASSERT_EQ(cells->done.load(), 1);
  EXPECT_EQ(cells->result, -1000);
}

TEST_F(SelfCalSession, LibrariesOpenOncePerPathAndAgainAfterTheEngineClosedThem) {
  auto other = openDevice(options());
  void* second = openHandle(*other);
  vqsim_libClearCallLog();
  EXPECT_EQ(selfcal_selfCalibrate(handle, "RefIn"), 0);
  EXPECT_EQ(libCalls("RTSetCleanupProc"), 1u);
  // Whether that first open loaded the engine depends on what ran before it
  // in this process; no later open loads it.
  const size_t engineLoads = libCalls("LoadLatestCompatibleRTE");
  EXPECT_EQ(selfcal_selfCalibrate(second, "RefIn"), 0);
  EXPECT_EQ(libCalls("RTSetCleanupProc"), 1u);  // the second session found it in the table
  EXPECT_EQ(vqsim_selfcalRunEngineCleanup(), 1);
  EXPECT_EQ(selfcal_selfCalibrate(second, "RefIn"), 0);
  EXPECT_EQ(libCalls("RTSetCleanupProc"), 2u);  // opened again
  EXPECT_EQ(libCalls("LoadLatestCompatibleRTE"), engineLoads);  // the engine loads once per process
  EXPECT_EQ(calls("vqTRX2Cal_SelfCalibrate").size(), 3u);
  selfcal_close(second);
}

TEST_F(SelfCalSession, OpenAndCloseRules) {
  void* object = nullptr;
  ASSERT_EQ(contextOf(*device, &object), 0);
  void* held = handle;
  EXPECT_EQ(selfcal_open(nullptr, object, &held), kInvalidParameter);
  EXPECT_EQ(held, handle);
  EXPECT_EQ(selfcal_open(nullptr, object, nullptr), kInvalidParameter);
  // One handle per object; a close leaves it working until the device
  // session closes.
  void* closed = nullptr;
  ASSERT_EQ(selfcal_open(nullptr, object, &closed), 0);
  EXPECT_EQ(closed, handle);
  selfcal_close(closed);
  EXPECT_EQ(selfcal_standaloneSelfCalibrate(closed), 0);
  EXPECT_EQ(selfcal_standaloneSelfCalibrate(nullptr), kInvalidParameter);
  selfcal_close(nullptr);
}

// ---- the run-time engine

// The engine's clean-up registration as bound when this process was loaded;
// the engine is not linked into it, so it is not bound.
extern "C" int32_t RTSetCleanupProc(int32_t (*proc)(void*), void* data, int32_t mode) __attribute__((weak));

// The engine's own threads (ThThreadGetId not 0) register through the
// registration function bound at load. Where that is not bound, the one that
// the engine look-up found is used, as for any other thread.
TEST_F(SelfCalSession, TheCleanupIsRegisteredWhateverTheEngineThreadId) {
  ASSERT_EQ(&RTSetCleanupProc, nullptr);
  for (const int64_t threadId : {int64_t{0}, int64_t{7}}) {
    SCOPED_TRACE(threadId);
    vqsim_selfcalRunEngineCleanup();
    vqsim_SelfCalEngine script{};
    script.threadId = threadId;
    ASSERT_EQ(vqsim_selfcalSetEngine(&script), 0);
    vqsim_libClearCallLog();
    EXPECT_EQ(selfcal_selfCalibrate(handle, "R"), 0);
    EXPECT_EQ(libCalls("ThThreadGetId"), 1u);
    EXPECT_EQ(libArguments("RTSetCleanupProc"), std::vector<uint64_t>{1});
    EXPECT_EQ(vqsim_selfcalRunEngineCleanup(), 1);  // closeLoadedLibraries was registered
  }
}

// A top-level text member of an elaboration ("" when missing).
std::string memberOf(const char* json, const char* name) {
  cJSON* root = cJSON_Parse(json);
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
  std::string value = cJSON_IsString(item) ? item->valuestring : "";
  cJSON_Delete(root);
  return value;
}

// An engine that refuses the clean-up registration fails the library's first
// load with -52003, reported under the session's source unit. The library
// stays in the table: the next call takes it from there without reaching the
// engine, and works.
TEST_F(SelfCalSession, ARefusedCleanupRegistrationFailsTheFirstLoadOnly) {
  // No clean-up was registered for the library left in the table: empty it
  // as the engine's clean-up would, so that later tests open it anew.
  struct EmptyTable {
    ~EmptyTable() { selfcalhal::closeLoadedLibraries(nullptr); }
  } emptyTable;
  selfcalhal::SelfCalHALSession session(resourceName, "B", "", "vqtrxgroupbselfcal.so");
  ASSERT_EQ(vqsim_libScriptResult("vqtbrtsim", "RTSetCleanupProc", 0, 0), 0);
  vqsim_libClearCallLog();
  try {
    session.selfCalibrate("R");
    ADD_FAILURE() << "no failure";
  } catch (const vqerr::ExceptionBase& error) {
    const char* text = error.status.text();
    EXPECT_EQ(error.status.code, kSoftwareFault);
    EXPECT_EQ(memberOf(text, "error_constant"), "nVQAPALS100_tStatus_kSoftwareFault") << text;
    EXPECT_EQ(memberOf(text, "file"), "SelfCalHALImpl/SelfCalHALSession") << text;
    EXPECT_EQ(memberOf(text, "component"), "vq8217hal") << text;
    EXPECT_EQ(memberOf(text, "registerCleanupProcCallback"), "callback registration failed") << text;
  }
  EXPECT_EQ(libCalls("RTSetCleanupProc"), 1u);
  EXPECT_TRUE(calls("vqTRX2Cal_SelfCalibrate").empty());
  EXPECT_EQ(vqsim_selfcalRunEngineCleanup(), 0);  // nothing was registered

  vqsim_libClearCallLog();
  EXPECT_EQ(session.selfCalibrate("R"), 0);
  EXPECT_EQ(libCalls("RTSetCleanupProc"), 0u);
  EXPECT_EQ(calls("vqTRX2Cal_SelfCalibrate").size(), 1u);
}

// Behaviours of the engine's once-per-process load run in a process of their
// own, where the engine has not loaded yet.
class SelfCalEngineLoad : public SelfCalSession {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SelfCalSession::SetUp();
  }

  static std::string runtimePath() { return std::string(VQ_SELFCAL_STANDINS) + "/libvqtbrtsimrte.so"; }

  // The first call loads the library and the engine as scripted. 0 when the
  // call succeeded, the engine was loaded and asked for its version once and
  // the clean-up was registered (which takes a versioned look-up); else the
  // failed step.
  static int firstLoadWith(void* handle, const vqsim_SelfCalEngine& script) {
    if (vqsim_selfcalSetEngine(&script) != 0) return 1;
    vqsim_libClearCallLog();
    if (selfcal_selfCalibrate(handle, "R") != 0) return 2;
    if (libCalls("LoadLatestCompatibleRTE") != 1 || libCalls("GetTBVersion") != 1) return 3;
    if (libCalls("RTSetCleanupProc") != 1) return 4;
    return vqsim_selfcalRunEngineCleanup() == 1 ? 0 : 5;
  }

  // The engine's handle is closed by the first clean-up only, and every
  // later look-up still hands that same handle to the version query. 0 when
  // so; else the failed step.
  static int cleanUpThrice(void* handle) {
    const std::string runtime = runtimePath();
    vqsim_libClearCallLog();
    if (selfcal_selfCalibrate(handle, "R") != 0) return 1;
    const std::vector<uint64_t> engine = libArguments("GetTBVersion");
    if (engine.size() != 1 || engine[0] == 0) return 2;
    // A reference of the test's own on the file that the engine's handle holds.
    void* own = dlopen(runtime.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (own == nullptr || reinterpret_cast<uintptr_t>(own) != engine[0]) return 3;
    for (int round = 0; round < 2; ++round) {
      vqsim_libClearCallLog();
      if (vqsim_selfcalRunEngineCleanup() != 1) return 4;
      if (selfcal_selfCalibrate(handle, "R") != 0) return 5;  // the library opens again
      if (libArguments("GetTBVersion") != engine) return 6;
    }
    if (vqsim_selfcalRunEngineCleanup() != 1) return 7;
    // Three clean-ups took one reference: the test's own still holds the file...
    void* probe = dlopen(runtime.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (probe == nullptr) return 8;
    dlclose(probe);
    dlclose(own);
    // ...and that one was the engine's: nothing holds the file now.
    return dlopen(runtime.c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr ? 0 : 9;
  }
};

// An engine path that fills its whole buffer without a NUL is read within
// the buffer, as written: its "tbrt" in the last four characters still asks
// for versioned look-ups. No version text is taken as an empty one. An
// engine that gave no handle has none closed by the clean-up. An ordinary
// engine loads (and its handle is closed) as before.
TEST_F(SelfCalEngineLoad, OddEngineRepliesLoadWithinBounds) {
  struct Case {
    const char* what;
    vqsim_SelfCalEngine script;
  };
  const Case cases[] = {
      {"ordinary engine", {}},
      {"path filling the buffer", {0, 1, 0, 0}},
      {"no version text", {0, 0, 1, 0}},
      {"no engine handle", {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(std::_Exit(firstLoadWith(handle, c.script)), ::testing::ExitedWithCode(0), "") << c.what;
  }
}

TEST_F(SelfCalEngineLoad, TheEngineHandleIsKeptAndClosedOnce) {
  EXPECT_EXIT(std::_Exit(cleanUpThrice(handle)), ::testing::ExitedWithCode(0), "");
}

// The engine is found by what it says of itself: the path that its loader
// entry writes (the file it was loaded from) and the file that defines
// "gTBRTVersion". The engine stand-in, loaded first under a link of another
// name (the calibration library then takes it as its engine by its soname),
// says that name. Only a versioned engine ("tbrt" in its path) that is
// neither the plain nor the dark run-time gets the clean-up registered.

// Set in the child process that runs one case: the number of registrations
// the first load makes, a colon, and the path under which the engine loads.
constexpr const char* kEngineFileChild = "VQ_SELFCAL_ENGINE_FILE_CHILD";

TEST(SelfCalEngineFile, FirstLoadWithTheEngineUnderItsPath) {
  const char* value = std::getenv(kEngineFileChild);
  if (value == nullptr) GTEST_SKIP() << "runs in a process of its own";
  const std::string text = value;
  const size_t colon = text.find(':');
  ASSERT_NE(colon, std::string::npos) << text;
  const int registrations = std::stoi(text.substr(0, colon));
  const std::string engine = text.substr(colon + 1);
  ASSERT_EQ(dlopen(VQ_SELFCAL_STANDINS "/libvqtbrtsim.so", RTLD_NOW | RTLD_NOLOAD), nullptr) << "loaded before";
  ASSERT_NE(dlopen(engine.c_str(), RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
  ASSERT_NE(dlopen(VQ_SELFCAL_STANDINS "/vqtrxgroupbselfcal.so", RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
  ASSERT_EQ(vqsim_reset(), 0);
  ASSERT_EQ(vqsim_libClearCallLog(), 0);
  selfcalhal::SelfCalHALSession session("PXI1Slot2", "B", "", "vqtrxgroupbselfcal.so");
  EXPECT_EQ(session.selfCalibrate("R"), 0);
  size_t calibrations = 0;
  for (size_t i = 0; i < vqsim_selfcalCallCount(); ++i) {
    vqsim_SelfCalCall call{};
    ASSERT_EQ(vqsim_selfcalCall(i, &call), 0);
    calibrations += std::string(call.function) == "vqTRX2Cal_SelfCalibrate" ? 1 : 0;
  }
  EXPECT_EQ(calibrations, 1u);
  std::vector<uint64_t> modes;
  for (size_t i = 0; i < vqsim_libCallLogSize(); ++i) {
    char name[128];
    uint64_t mode = 0;
    ASSERT_EQ(vqsim_libCallLogEntry(i, nullptr, 0, name, sizeof name, &mode), 0);
    if (std::string(name) == "RTSetCleanupProc") modes.push_back(mode);
  }
  EXPECT_EQ(modes, std::vector<uint64_t>(static_cast<size_t>(registrations), 1));
  EXPECT_EQ(vqsim_selfcalRunEngineCleanup(), registrations);
}

TEST(SelfCalEngineFile, TheCleanupIsRegisteredOnlyForAVersionedEngineOtherThanThePlainAndDarkRunTimes) {
  if (std::getenv(kEngineFileChild) != nullptr) GTEST_SKIP();
  namespace fs = std::filesystem;
  std::string folder = (fs::temp_directory_path() / "vqselfcalXXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  if (folder.find("tbrt") != std::string::npos) {
    fs::remove_all(folder);
    GTEST_SKIP() << "the temporary folder's name says tbrt: " << folder;
  }
  // The engine's handle is one on the run-time file beside it.
  fs::create_symlink(VQ_SELFCAL_STANDINS "/libvqtbrtsimrte.so", folder + "/libvqtbrtsimrte.so");
  struct Case {
    const char* what;
    const char* file;
    int registrations;
  };
  const Case cases[] = {
      {"versioned, another engine", "libvqtbrtsim.so", 1},
      {"no tbrt in the path: unversioned look-ups", "libvqengine.so", 0},
      {"the plain run-time", "libtbrt.so.18", 0},
      {"the dark run-time", "libtbrtdark.so", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string link = folder + "/" + c.file;
    fs::create_symlink(VQ_SELFCAL_STANDINS "/libvqtbrtsim.so", link);
    expectEndedCleanly(runCaseInChild("SelfCalEngineFile.FirstLoadWithTheEngineUnderItsPath", kEngineFileChild,
                                      std::to_string(c.registrations) + ":" + link));
  }
  fs::remove_all(folder);
}

// ---- an engine missing in whole or in part

// Set in the child process that runs one case of the table below: the
// case's index.
constexpr const char* kMissingEngineChild = "VQ_SELFCAL_MISSING_ENGINE_CHILD";

// What reaches the engine through the global scope, with nothing but what
// the case loads there first: a library's first load, a look-up of an engine
// function, and the release of an engine string.
enum class EngineStep { firstLoad, lookUp, release };

struct MissingEngineCase {
  const char* what;
  const char* preload;  // opened with RTLD_GLOBAL before the step, or nullptr
  EngineStep step;
  const char* argument;  // the library path, the function name, or (release) nullptr for a null handle
  int32_t code;          // 0: the step does not fail
  const char* constant;
  const char* symbol;  // the "symbol" member ("" when the failure has none)
};

const MissingEngineCase kMissingEngineCases[] = {
    {"a library that brings no engine", nullptr, EngineStep::firstLoad, "libm.so.6", kSoftwareFault,
     "nVQAPALS100_tStatus_kSoftwareFault", "LoadLatestCompatibleRTE"},
    {"an engine without its version query", VQ_SELFCAL_LOADER_WITHOUT_VERSION, EngineStep::lookUp,
     "RTSetCleanupProc", kSoftwareFault, "nVQAPALS100_tStatus_kSoftwareFault", "GetTBVersion"},
    {"a function the engine lacks", VQ_SELFCAL_STANDINS "/libvqtbrtsim.so", EngineStep::lookUp,
     "NoSuchEngineFunction", kSoftwareFault, "nVQAPALS100_tStatus_kSoftwareFault", "NoSuchEngineFunction"},
    {"a string released with no engine", nullptr, EngineStep::release, "string", kSoftwareFault,
     "vqapalerr_softwareFaultAPALInternalUseOnly", ""},
    {"no string released with no engine", nullptr, EngineStep::release, nullptr, 0, "", ""},
};

TEST(SelfCalMissingEngine, OneCaseInItsOwnProcess) {
  const char* value = std::getenv(kMissingEngineChild);
  if (value == nullptr) GTEST_SKIP() << "runs in a process of its own";
  const MissingEngineCase& c = kMissingEngineCases[std::stoul(value)];
  SCOPED_TRACE(c.what);
  ASSERT_EQ(dlopen(VQ_SELFCAL_STANDINS "/libvqtbrtsim.so", RTLD_NOW | RTLD_NOLOAD), nullptr) << "loaded before";
  if (c.preload != nullptr) {
    ASSERT_NE(dlopen(c.preload, RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
  }
  int32_t code = 0;
  std::string text;
  try {
    switch (c.step) {
      case EngineStep::firstLoad: {
        selfcalhal::SelfCalHALSession session("PXI1Slot2", "B", "", c.argument);
        session.selfCalibrate("R");
        break;
      }
      case EngineStep::lookUp: {
        bool unversioned = false;
        selfcalhal::getCompatibleFuncPtr(unversioned, c.argument);
        break;
      }
      case EngineStep::release: {
        char block = 0;  // never read: the release fails before it reaches it
        selfcalhal::disposeEngineHandle(c.argument != nullptr ? &block : nullptr);
        break;
      }
    }
  } catch (const vqerr::ExceptionBase& error) {
    code = error.status.code;
    text = error.status.text();
  }
  EXPECT_EQ(code, c.code) << text;
  if (c.code == 0) return;
  EXPECT_EQ(memberOf(text.c_str(), "error_constant"), c.constant) << text;
  EXPECT_EQ(memberOf(text.c_str(), "file"), "SelfCalHALImpl/SelfCalHALSession") << text;
  EXPECT_EQ(memberOf(text.c_str(), "component"), "vq8217hal") << text;
  EXPECT_EQ(memberOf(text.c_str(), "getCompatibleFuncPtr"), *c.symbol != '\0' ? "unable to locate callback" : "")
      << text;
  EXPECT_EQ(memberOf(text.c_str(), "symbol"), c.symbol) << text;
}

// The engine, or the part of it that a step needs, is missing: the look-ups
// of the engine's loader entry, its version query and the function asked for
// each fail with -52003 naming the symbol; a string cannot be released
// without the engine's release function, and a null one needs none.
TEST(SelfCalMissingEngine, EachStepFailsNamingWhatIsMissing) {
  if (std::getenv(kMissingEngineChild) != nullptr) GTEST_SKIP();
  for (size_t i = 0; i < std::size(kMissingEngineCases); ++i) {
    SCOPED_TRACE(kMissingEngineCases[i].what);
    expectEndedCleanly(runCaseInChild("SelfCalMissingEngine.OneCaseInItsOwnProcess", kMissingEngineChild,
                                      std::to_string(i)));
  }
}

// The engine's own threads (ThThreadGetId not 0) register the clean-up
// through the registration that the built library bound when it was loaded;
// other threads through the one that the engine look-up found. Here the
// bound one is a registration of its own, loaded before the library, so the
// call log tells which one was called.
constexpr const char* kBoundRegistrationChild = "VQ_SELFCAL_BOUND_REGISTRATION_CHILD";

class SelfCalBoundRegistration : public SelfCalFixture {
 protected:
  void SetUp() override {
    if (std::getenv(kBoundRegistrationChild) == nullptr) GTEST_SKIP() << "runs in a process of its own";
    // Before the engine and the built library: the library's weak reference binds to it.
    ASSERT_NE(dlopen(VQ_SELFCAL_BOUND_REGISTRATION, RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    SelfCalFixture::SetUp();
  }

  // The libraries whose RTSetCleanupProc was called, with the mode, in order.
  static std::vector<std::string> registrations() {
    std::vector<std::string> made;
    for (size_t i = 0; i < vqsim_libCallLogSize(); ++i) {
      char library[64];
      char name[128];
      uint64_t mode = 0;
      EXPECT_EQ(vqsim_libCallLogEntry(i, library, sizeof library, name, sizeof name, &mode), 0);
      if (std::string(name) == "RTSetCleanupProc") made.push_back(std::string(library) + " " + std::to_string(mode));
    }
    return made;
  }
};

TEST_F(SelfCalBoundRegistration, InItsOwnProcess) {
  ASSERT_NE(halLibrary(), nullptr) << dlerror();
  void* device = nullptr;
  ASSERT_EQ(HAL(device_open)(options().c_str(), "ai/0", &device), 0);
  void* context = nullptr;
  ASSERT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_SELF_CAL, 0, &context), 0);
  void* selfcal = nullptr;
  ASSERT_EQ(HAL(selfcal_open)(nullptr, context, &selfcal), 0);
  struct Case {
    int64_t threadId;
    const char* registeredBy;
  };
  const Case cases[] = {
      {0, "vqtbrtsim 1"},    // the look-up's
      {7, "vqtbrtbound 1"},  // the bound one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threadId);
    vqsim_SelfCalEngine script{};
    script.threadId = c.threadId;
    ASSERT_EQ(vqsim_selfcalSetEngine(&script), 0);
    vqsim_libClearCallLog();
    const size_t calibrations = calls("vqTRX2Cal_SelfCalibrate").size();
    EXPECT_EQ(HAL(selfcal_selfCalibrate)(selfcal, "R"), 0);
    EXPECT_EQ(libCalls("ThThreadGetId"), 1u);
    EXPECT_EQ(registrations(), std::vector<std::string>{c.registeredBy});
    EXPECT_EQ(calls("vqTRX2Cal_SelfCalibrate").size(), calibrations + 1);
    // What was registered is the library's clean-up: it closes the library,
    // which the next case opens again.
    EXPECT_EQ(vqsim_selfcalRunEngineCleanup(), 1);
  }
  HAL(selfcal_close)(selfcal);
  HAL(device_close)(device);
}

TEST(SelfCalBoundRegistrationRun, TheEngineThreadsRegisterThroughTheBoundRegistration) {
  if (std::getenv(kBoundRegistrationChild) != nullptr) GTEST_SKIP();
  expectEndedCleanly(runCaseInChild("SelfCalBoundRegistration.InItsOwnProcess", kBoundRegistrationChild, "1"));
}

// ---- the context builder

class SelfCalContext : public SelfCalFixture {};

TEST_F(SelfCalContext, OptionsChooseTheLibraryAndTheLOPiece) {
  struct Case {
    const char* what;
    std::string extra;
    const char* pid;
    int32_t code;
    const char* library;
    const char* options;
  };
  const Case cases[] = {
      {"8237", "", k8237Pid, 0, "vqtrx8237cal", "bitfileName:B.lvbitx,refClock:R,"},
      {"unknown pid", "", "1", kInvalidParameter, nullptr, nullptr},
      {"pid not decimal", "", "0x6B96", kInvalidParameter, nullptr, nullptr},
      // The number keeps its low 32 bits: 2^32 + 0x6B96 is 0x6B96.
      {"pid 0x6B96 beyond 32 bits", "", "4294994838", 0, kGroupB, "bitfileName:B.lvbitx,refClock:R,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vqsim_reset();
    auto device = openDevice(options(c.extra, c.pid));
    void* object = nullptr;
    ASSERT_EQ(contextOf(*device, &object), c.code);
    if (c.code != 0) continue;
    void* handle = nullptr;
    ASSERT_EQ(selfcal_open(nullptr, object, &handle), 0);
    EXPECT_EQ(selfcal_selfCalibrate(handle, "R"), 0);
    const auto made = calls("vqTRX2Cal_SelfCalibrate");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_STREQ(made[0].library, c.library);
    EXPECT_STREQ(made[0].options, c.options);
    selfcal_close(handle);
  }
}

TEST_F(SelfCalContext, AnLOModuleIsNamedInTheOptionText) {
  char members[1024];
  ASSERT_EQ(vqsim_addCompanion(VQSIM_COMPANION_LO_8277, "vqsimlo0", 9, members, sizeof members), 0);
  auto device = openDevice(options(std::string(", ") + members));
  void* handle = openHandle(*device);
  EXPECT_EQ(selfcal_selfCalibrate(handle, "R"), 0);
  const auto made = calls("vqTRX2Cal_SelfCalibrate");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_STREQ(made[0].options, "bitfileName:B.lvbitx,LO:vqsimlo0,refClock:R,");
  selfcal_close(handle);
}

// ---- with the companion 8257 LO module: the dispatch over the module's
// generator driver (its stand-in logs each call) and the transceiver's library

class SelfCalWith8257 : public SelfCalFixture {
 protected:
  void SetUp() override {
    SelfCalFixture::SetUp();
    ASSERT_TRUE(driver.ready());
    driver.reset();
    device = openDevice(options(loOptionMember()));
    handle = openHandle(*device);
    vqsim_selfcalRunEngineCleanup();
  }
  void TearDown() override {
    selfcal_close(handle);
    device.reset();
    EXPECT_EQ(driver.openSessionCount(), 0u);
    driver.reset();
    SelfCalFixture::TearDown();
  }

  const GenrStandIn& driver = GenrStandIn::present();
  std::unique_ptr<vq8217hal::DeviceSession> device;
  void* handle = nullptr;
};

// A null reference clock fails at the export (-52003) before the dispatch:
// the module is not calibrated and the transceiver's library not called. A
// text still calibrates the module first, then the transceiver with the
// mapped name.
TEST_F(SelfCalWith8257, ANullReferenceClockReachesNeitherSide) {
  for (const RefClockExport& e : kRefClockExports) {
    SCOPED_TRACE(e.what);
    vqsim_reset();
    vqsim_selfcalRunEngineCleanup();
    driver.clearCallLog();
    EXPECT_EQ(e.run(handle, nullptr), kSoftwareFault);
    EXPECT_TRUE(driver.lines().empty());
    EXPECT_TRUE(calls().empty());

    EXPECT_EQ(e.run(handle, "OnboardClock"), 0);
    // The module's calibration: output off, commit, the driver's
    // self-calibration (what the driver session does after it is its own).
    const std::vector<std::string> calibration = {"SetAttributeViBoolean s1 1250004 0", "Commit s1", "SelfCal s1"};
    const auto lines = driver.lines();
    ASSERT_GE(lines.size(), calibration.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), calibration);
    const auto made = calls(e.function);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_STREQ(made[0].options, (std::string("bitfileName:B.lvbitx,LO:") + kLoResource + ",refClock:RefIn,").c_str());
  }
}

TEST_F(SelfCalContext, WithoutBitfileNameTheContextIsRefused) {
  const std::string text = "{\"resourceName\": " + jsonText(resourceName) +
                           ", \"deviceInterfacePath\": " + jsonText(devicePath) + ", \"pid\": \"27542\"}";
  auto device = openDevice(text);
  void* object = nullptr;
  EXPECT_EQ(contextOf(*device, &object), kInvalidParameter);
}

TEST_F(SelfCalContext, AMissingLibraryIsRefusedAndTriedAgain) {
  selfcalhal::SelfCalHALSession session(resourceName, "B", "", "/nonexistent/vqnolibrary.so");
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      session.selfCalibrate("R");
      ADD_FAILURE() << "no failure";
    } catch (const vqerr::ExceptionBase& error) {
      EXPECT_EQ(error.status.code, kInvalidParameter);
      EXPECT_NE(std::string(error.status.text()).find("vqdynlib_debug"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vqtest
