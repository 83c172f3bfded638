// The LO and base-card dispatch sessions over recording sides: which side
// receives each operation, with what, in which order; the split of words,
// switches and status runs; the shared settle limit; construction and
// destruction order. And the LO configuration of a device with the
// auxiliary switch module, over the two simulated device files.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rfconfig/DeviceHALImpl/BasecardConfigDispatchSession.h"
#include "rfconfig/DeviceHALImpl/LOConfigDispatchSession.h"
#include "status/atut/Poller.h"
#include "status/errors/Exception.h"
#include "tests/rfconfig/ConfigHost.h"
#include "vq8217hal_basecardconfig.h"
#include "vq8217hal_loconfig.h"
#include "vqsim_basecard.h"

// The wall clock of this process can be stepped: every reading of
// CLOCK_REALTIME (through libc, so also std::chrono::system_clock) is moved
// by the step a test sets, as an administrator or a time service setting
// the clock would. Other clocks read as they are.
namespace {
std::atomic<int64_t> gDispatchWallClockStepNs{0};
}

extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept {
  const long result = syscall(SYS_clock_gettime, clock, now);
  const int64_t step = gDispatchWallClockStepNs.load();
  if (result == 0 && clock == CLOCK_REALTIME && step != 0) {
    int64_t ns = int64_t{now->tv_sec} * 1000000000 + now->tv_nsec + step;
    now->tv_sec = static_cast<time_t>(ns / 1000000000);
    now->tv_nsec = static_cast<long>(ns % 1000000000);
    if (now->tv_nsec < 0) {
      now->tv_nsec += 1000000000;
      now->tv_sec -= 1;
    }
  }
  return static_cast<int>(result);
}

namespace vqtest {
namespace {

using Log = std::vector<std::string>;


std::string listed(const char* operation, const std::string& side, const int32_t* words, uint32_t count,
                   uint32_t extra) {
  std::string line = side + " " + operation;
  if (words == nullptr) line += " null";
  for (uint32_t i = 0; words != nullptr && i < count; ++i) line += " " + std::to_string(words[i]);
  return line + " /" + std::to_string(count) + " " + std::to_string(extra);
}

// An LO side that logs what it receives; a side named in `failing` throws -1 after logging.
class RecordingLO final : public LOConfigV1::LOConfigHALInterface {
 public:
  RecordingLO(std::string name, Log& log, std::chrono::milliseconds settleTime = {})
      : name_(std::move(name)), log_(log), settleTime_(settleTime) {}
  ~RecordingLO() override { log_.push_back(name_ + " destroyed"); }

  void setSynthConfiguration(uint32_t selector, const LOSynthConfiguration*, const LOConfigPair*, uint32_t) override {
    note("synth " + std::to_string(selector));
  }
  void setSynthOutputEnable(uint32_t selector, bool) override { note("enable " + std::to_string(selector)); }
  void sendMessage(const int32_t* words, uint32_t count, uint32_t type) override {
    log_.push_back(listed("message", name_, words, count, type));
  }
  void setSwitches(const LOConfigItem*, uint32_t count) override { note("switches " + std::to_string(count)); }
  void setReservableSwitches(const LOConfigItem* items, uint32_t count, uint32_t reservation) override {
    std::string line = "reservable";
    for (uint32_t i = 0; i < count; ++i) {
      line += " " + std::to_string(items[i].componentType) + ":" + std::to_string(items[i].componentIndex);
    }
    note(line + " r" + std::to_string(reservation));
  }
  void setFilters(const LOConfigItem*, uint32_t) override { note("filters"); }
  void setReservableFilters(const LOConfigItem*, uint32_t, uint32_t) override { note("reservable filters"); }
  void setGains(const LOConfigItem*, uint32_t) override { note("gains"); }
  void setSettlingAfterIO(const void*, uint32_t) override { note("settling after io"); }
  void setSettlingAfterLock(const void*, uint32_t) override { note("settling after lock"); }
  void setSettling(uint32_t mode, double) override { note("settling " + std::to_string(mode)); }
  void isSettled(uint8_t, bool*) override { note("is settled"); }
  void waitUntilSettled(uint8_t, uint32_t timeLimitMs) override {
    if (duringWait) duringWait();
    std::this_thread::sleep_for(settleTime_);
    waited = timeLimitMs;
    note("wait");
  }
  void readSynthSelfCalResult(uint32_t, LOSelfCalResult*) override { note("self cal result"); }
  void setEnable(LOEnableSelector, bool) override { note("set enable"); }
  void readPowerMeterValue(uint32_t, void*) override { note("power meter"); }
  void checkStatus(const int32_t* ids, uint32_t count, uint32_t size, int32_t* results) override {
    log_.push_back(listed("status", name_, ids, count, size));
    for (uint32_t i = 0; i < count; ++i) results[i] = ids[i] * 10;
  }
  void checkStatusWithContext(const int32_t* ids, uint32_t count, uint32_t size, int32_t* results,
                              uint32_t contextSize, LOStatusContext* context) override {
    log_.push_back(listed("context status", name_, ids, count, size) + " " + std::to_string(contextSize) +
                   (context == nullptr ? " no context" : ""));
    if (stopAtStatus) throw std::logic_error(name_ + " reached");
    for (uint32_t i = 0; i < count; ++i) {
      results[i] = ids[i] * 10;
      if (context != nullptr) context[i].first = static_cast<uint64_t>(ids[i]);
    }
  }
  bool reserveSwitch(uint32_t, bool) override { return note("reserve"), true; }
  bool releaseSwitch(uint32_t, bool) override { return note("release"), true; }
  uint32_t getLOControlViSession() override { return 77; }

  uint32_t waited = 0xFFFFFFFF;
  std::function<void()> duringWait;  // run at the start of a wait
  bool stopAtStatus = false;  // a status check with context throws once logged

 private:
  void note(const std::string& what) { log_.push_back(name_ + " " + what); }
  std::string name_;
  Log& log_;
  std::chrono::milliseconds settleTime_;
};

using LODispatch = LOConfigV1::LOConfigDispatchSession;

TEST(LODispatchTest, ConstructionNeedsTheOwnSideAndExactlyOneCompanion) {
  Log log;
  const auto side = [&](const char* name) { return std::make_unique<RecordingLO>(name, log); };
  EXPECT_EQ(thrownCode([&] { LODispatch d(nullptr, side("lo"), nullptr); }), kInvalidParameter);
  EXPECT_EQ(thrownCode([&] { LODispatch d(side("own"), nullptr, nullptr); }), kInvalidParameter);
  log.clear();
  EXPECT_EQ(thrownCode([&] { LODispatch d(side("own"), side("lo"), side("rf")); }), kUnsupported);
  EXPECT_EQ(log, (Log{"rf destroyed", "lo destroyed", "own destroyed"}));
}

TEST(LODispatchTest, MessagesSplitByWordCompanionFirst) {
  Log log;
  struct Case {
    bool withLO;
    std::vector<int32_t> words;
    Log expected;
  };
  const std::vector<Case> cases = {
      {true, {3, 9, 12, 9}, {"lo message 9 9 /2 1", "own message 3 12 /2 1"}},
      {false, {3, 9, 12, 9}, {"rf message 12 /1 1", "own message 3 9 9 /3 1"}},
      {true, {3}, {"own message 3 /1 1"}},
      {true, {}, {}},
  };
  for (const Case& c : cases) {
    {
      LODispatch d(std::make_unique<RecordingLO>("own", log),
                   c.withLO ? std::make_unique<RecordingLO>("lo", log) : nullptr,
                   c.withLO ? nullptr : std::make_unique<RecordingLO>("rf", log));
      log.clear();
      const int32_t none = 0;
      d.sendMessage(c.words.empty() ? &none : c.words.data(), static_cast<uint32_t>(c.words.size()), 1);
      EXPECT_EQ(log, c.expected);
      log.clear();
      d.sendMessage(nullptr, 4, 2);
      EXPECT_EQ(log, (Log{"own message null /4 2", std::string(c.withLO ? "lo" : "rf") + " message null /4 2"}));
      log.clear();
    }
  }
}

TEST(LODispatchTest, RoutingOfSynthSettlingAndSwitches) {
  Log log;
  LODispatch withRF(std::make_unique<RecordingLO>("own", log), nullptr, std::make_unique<RecordingLO>("rf", log));
  const LOConfigItem items[4] = {{0, 1, 200, 0}, {0, 2, 200, 0}, {0, 128, 255, 0}, {0, 1, 199, 0}};
  withRF.setReservableSwitches(items, 4, 6);
  withRF.setReservableSwitches(items, 0, 6);
  EXPECT_EQ(log, (Log{"own reservable 2:200 1:199 r6", "rf reservable 1:200 128:255 r6"}));
  // Null items with a count are refused where they would be copied for the
  // split, before either side is called; with count 0 nothing is copied and
  // nothing is sent, as for any items.
  log.clear();
  EXPECT_EQ(thrownCode([&] { withRF.setReservableSwitches(nullptr, 2, 6); }), kInvalidParameter);
  withRF.setReservableSwitches(nullptr, 0, 6);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(thrownCode([&] { withRF.setSynthConfiguration(9, nullptr, nullptr, 0); }), kInvalidParameter);
  EXPECT_EQ(thrownCode([&] { withRF.setSettling(1, 2.0); }), kInvalidParameter);
  EXPECT_EQ(withRF.getLOControlViSession(), 0u);
  log.clear();

  LODispatch withLO(std::make_unique<RecordingLO>("own", log), std::make_unique<RecordingLO>("lo", log), nullptr);
  log.clear();
  withLO.setSynthConfiguration(9, nullptr, nullptr, 0);
  withLO.setSynthConfiguration(3, nullptr, nullptr, 0);
  withLO.setSynthOutputEnable(9, true);
  withLO.setSettling(1, 2.0);
  withLO.setReservableSwitches(items, 4, 6);
  withLO.setGains(items, 1);
  // Without a companion RF side nothing is copied: null items go to the own side.
  withLO.setReservableSwitches(nullptr, 0, 7);
  EXPECT_EQ(log, (Log{"lo synth 9", "own synth 3", "lo enable 9", "lo settling 1", "own reservable 1:200 2:200 128:255 1:199 r6",
                      "own gains", "own reservable r7"}));
  EXPECT_EQ(withLO.getLOControlViSession(), 77u);
}

TEST(LODispatchTest, StatusRunsWriteEachSidesResultsInPlace) {
  Log log;
  LODispatch d(std::make_unique<RecordingLO>("own", log), std::make_unique<RecordingLO>("lo", log), nullptr);
  log.clear();
  const int32_t ids[5] = {1, 2, 9, 9, 4};
  int32_t results[5] = {};
  d.checkStatus(ids, 5, 20, results);
  EXPECT_EQ(log, (Log{"own status 1 2 /2 8", "lo status 9 9 /2 8", "own status 4 /1 4"}));
  EXPECT_EQ(std::vector<int32_t>(results, results + 5), (std::vector<int32_t>{10, 20, 90, 90, 40}));

  log.clear();
  LOStatusContext context[5] = {};
  d.checkStatusWithContext(ids, 5, 20, results, 120, context);
  EXPECT_EQ(log, (Log{"own context status 1 2 /2 8 48", "lo context status 9 9 /2 8 48", "own context status 4 /1 4 24"}));
  EXPECT_EQ(context[4].first, 4u);
  EXPECT_EQ(context[2].first, 9u);

  // A null context reaches every run as null, also a run after the first;
  // the runs go in order (a transceiver wrapper refuses it, see below).
  log.clear();
  d.checkStatusWithContext(ids + 2, 3, 12, results, 72, nullptr);
  EXPECT_EQ(log, (Log{"lo context status 9 9 /2 8 48 no context", "own context status 4 /1 4 24 no context"}));

  log.clear();
  // "actual" and "desired" are unsigned 32-bit items; only a size that wraps
  // 32 bits is reported in 64.
  struct TooSmall {
    std::function<void()> call;
    const char* actual;
    const char* desired;
  };
  for (const TooSmall& c :
       {TooSmall{[&] { d.checkStatus(ids, 4, 12, results); }, R"("value":12,"value_type":"uint32_t")",
                 R"("value":16,"value_type":"uint32_t")"},
        TooSmall{[&] { d.checkStatusWithContext(ids, 3, 12, results, 71, context); },
                 R"("value":71,"value_type":"uint32_t")", R"("value":72,"value_type":"uint32_t")"},
        TooSmall{[&] { d.checkStatus(ids, 0x40000000u, 0, results); }, R"("value":0,"value_type":"uint32_t")",
                 R"("value":"4294967296","value_type":"uint64_t")"}}) {
    try {
      c.call();
      ADD_FAILURE() << "not refused";
    } catch (const vqerr::Exception& failure) {
      EXPECT_EQ(failure.status.code, -52019);
      const std::string text = failure.status.text();
      EXPECT_NE(text.find(c.actual), std::string::npos) << text;
      EXPECT_NE(text.find(c.desired), std::string::npos) << text;
      EXPECT_LT(text.find("\"actual\""), text.find("\"desired\"")) << text;
    }
  }
  EXPECT_EQ(thrownCode([&] { d.checkStatus(nullptr, 1, 4, results); }), kInvalidParameter);
  d.checkStatus(ids, 0, 0, results);
  EXPECT_TRUE(log.empty());
}

// The context needs count x 24 bytes, counted without wrapping. 178956971
// identifiers (the smallest count whose context size passes 2^32) need
// 2^32 + 8 bytes: a wrapped size of 8 would let an 8-byte context buffer
// through, and the first run would write its 24-byte entries past it. The
// result buffer is large enough there, so it is the context check that
// refuses. A refusal comes before anything reads the identifiers or touches
// a buffer, so the buffers here are far smaller than the sizes claimed; a
// side reached by mistake stops the call once it has logged it.
TEST(LODispatchTest, ContextSizeIsCountedWithoutWrapping) {
  Log log;
  auto own = std::make_unique<RecordingLO>("own", log);
  RecordingLO* ownSide = own.get();
  LODispatch d(std::move(own), std::make_unique<RecordingLO>("lo", log), nullptr);
  const int32_t ids[3] = {1, 2, 9};
  int32_t results[3] = {};
  LOStatusContext context[3] = {};
  struct TooSmall {
    const char* what;
    uint32_t count;
    uint32_t resultSize;
    uint32_t contextSize;
    const char* actual;
    const char* desired;
  };
  for (const TooSmall& c : {
           TooSmall{"a context size that wraps to 8", 178956971u, 715827884u, 8, R"("value":8,"value_type":"uint32_t")",
                    R"("value":"4294967304","value_type":"uint64_t")"},
           TooSmall{"the largest count whose size fits, one byte short", 178956970u, 715827880u, 4294967279u,
                    R"("value":4294967279,"value_type":"uint32_t")", R"("value":4294967280,"value_type":"uint32_t")"},
           TooSmall{"three identifiers, one byte short", 3, 12, 71, R"("value":71,"value_type":"uint32_t")",
                    R"("value":72,"value_type":"uint32_t")"}}) {
    log.clear();
    ownSide->stopAtStatus = true;  // were a side reached, it would go no further than its log line
    try {
      d.checkStatusWithContext(ids, c.count, c.resultSize, results, c.contextSize, context);
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const std::logic_error& reached) {
      ADD_FAILURE() << c.what << ": " << reached.what();
    } catch (const vqerr::Exception& failure) {
      EXPECT_EQ(failure.status.code, -52019) << c.what;
      const std::string text = failure.status.text();
      EXPECT_NE(text.find("vqapalerr_bufferTooSmall"), std::string::npos) << text;
      EXPECT_NE(text.find(c.actual), std::string::npos) << text;
      EXPECT_NE(text.find(c.desired), std::string::npos) << text;
      EXPECT_LT(text.find("\"actual\""), text.find("\"desired\"")) << text;
    }
    EXPECT_TRUE(log.empty()) << c.what;
  }

  // Exactly count x 24 bytes: every run is sent with its own share.
  log.clear();
  ownSide->stopAtStatus = false;
  d.checkStatusWithContext(ids, 3, 12, results, 72, context);
  EXPECT_EQ(log, (Log{"own context status 1 2 /2 8 48", "lo context status 9 /1 4 24"}));
  EXPECT_EQ(std::vector<int32_t>(results, results + 3), (std::vector<int32_t>{10, 20, 90}));
  EXPECT_EQ(context[1].first, 2u);
  EXPECT_EQ(context[2].first, 9u);
}

// The own side's wait is measured on the platform's monotonic clock: time
// it moves on while the own side waits counts, whether the own side sleeps
// through it or the simulated clock jumps. The companion gets no more than
// the limit less that time, and no less than the limit less all the time
// this thread saw pass on that clock (more than the own side's on a loaded
// machine).
TEST(LODispatchTest, TheCompanionWaitsForWhatIsLeftOfTheLimit) {
  constexpr uint64_t kMs = 1000000;
  struct Case {
    std::chrono::milliseconds ownTime;  // slept by the own side
    uint64_t clockJumpMs;               // the monotonic clock moved on at once
    uint32_t limit;
    uint32_t atMost;
  };
  for (const Case& c : {Case{std::chrono::milliseconds(30), 0, 100, 70},
                        Case{std::chrono::milliseconds(120), 0, 100, 0},
                        Case{std::chrono::milliseconds(0), 0, 100, 100},
                        Case{std::chrono::milliseconds(0), 30, 100, 70},
                        Case{std::chrono::milliseconds(0), 120, 100, 0},
                        Case{std::chrono::milliseconds(0), 100, 100, 0}}) {
    Log log;
    auto own = std::make_unique<RecordingLO>("own", log, c.ownTime);
    own->duringWait = [&] { ASSERT_EQ(vqsim_advanceClock(c.clockJumpMs * kMs), 0); };
    auto lo = std::make_unique<RecordingLO>("lo", log);
    RecordingLO* companion = lo.get();
    LODispatch d(std::move(own), std::move(lo), nullptr);
    const uint64_t platformBefore = atut::Poller::nowNs();
    d.waitUntilSettled(0, c.limit);
    const auto passedMs = static_cast<int64_t>((atut::Poller::nowNs() - platformBefore) / kMs);
    EXPECT_GE(int64_t{companion->waited}, std::max<int64_t>(0, int64_t{c.limit} - passedMs - 1))
        << c.ownTime.count() << " " << c.clockJumpMs << ", " << passedMs << " ms passed";
    EXPECT_LE(companion->waited, c.atMost) << c.ownTime.count() << " " << c.clockJumpMs;
    EXPECT_EQ(log, (Log{"own wait", "lo wait"}));
  }
}

// A step of the wall clock during the own side's wait, forward or back, is
// not time that passed: the companion gets the limit less the time that
// really passed, neither nothing (an hour forward) nor more (an hour back).
TEST(LODispatchTest, AWallClockStepDuringTheWaitNeitherEndsNorStretchesTheCompanionsWait) {
  constexpr int64_t kMs = 1000000;
  constexpr int64_t kHour = int64_t{3600} * 1000 * kMs;
  constexpr uint32_t kLimit = 10000;
  struct Case {
    const char* what;
    int64_t step;
  };
  for (const Case& c : {Case{"an hour forward", kHour}, Case{"280 ms back", -280 * kMs}, Case{"an hour back", -kHour}}) {
    Log log;
    auto own = std::make_unique<RecordingLO>("own", log, std::chrono::milliseconds(30));
    own->duringWait = [&] { gDispatchWallClockStepNs.store(c.step); };
    auto lo = std::make_unique<RecordingLO>("lo", log);
    RecordingLO* companion = lo.get();
    LODispatch d(std::move(own), std::move(lo), nullptr);
    const auto wallBefore = std::chrono::system_clock::now();
    const auto steadyBefore = std::chrono::steady_clock::now();
    const uint64_t platformBefore = atut::Poller::nowNs();
    d.waitUntilSettled(0, kLimit);
    const uint64_t platformAfter = atut::Poller::nowNs();
    const auto steadyAfter = std::chrono::steady_clock::now();
    const auto wallAfter = std::chrono::system_clock::now();
    gDispatchWallClockStepNs.store(0);
    // The step did reach the wall clock of this process, and only it.
    const auto moved = (wallAfter - wallBefore) - (steadyAfter - steadyBefore);
    EXPECT_NEAR(static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(moved).count()),
                static_cast<double>(c.step), 10.0 * kMs)
        << c.what;
    // Read on the clock the dispatch measures by (the simulated platform's
    // monotonic clock, which other simulated activity may move on too).
    const auto passedMs = static_cast<int64_t>((platformAfter - platformBefore) / kMs);
    // At least the own side's 30 ms passed, and no more than what this
    // thread saw pass.
    EXPECT_LE(companion->waited, kLimit - 30) << c.what;
    EXPECT_GE(int64_t{companion->waited}, int64_t{kLimit} - passedMs - 1) << c.what;
    EXPECT_EQ(log, (Log{"own wait", "lo wait"})) << c.what;
  }
}

// A base-card side that logs what it receives.
class RecordingCard final : public BasecardConfigV1::BasecardConfigHALInterface {
 public:
  RecordingCard(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  ~RecordingCard() override { log_.push_back(name_ + " destroyed"); }
  void setReferenceClockSource(uint32_t selector, uint32_t, const BasecardReferenceClock* clock) override {
    log_.push_back(name_ + " clock " + std::to_string(selector) + " " + std::to_string(clock->source) + " " +
                   std::to_string(static_cast<int64_t>(clock->frequency)));
  }
  void setReferenceClockOutputEnable(uint32_t, uint32_t, bool) override { log_.push_back(name_ + " clock out"); }
  void setGains(const BasecardGainItem*, uint32_t) override { log_.push_back(name_ + " gains"); }
  void sendMessage(const uint32_t* values, uint32_t count, uint32_t type) override {
    log_.push_back(listed("message", name_, reinterpret_cast<const int32_t*>(values), count, type));
  }
  void checkStatus(const void*, uint32_t, uint32_t, void*) override { log_.push_back(name_ + " status"); }
  void setAdcFullScale(const BasecardAdcFullScale*) override { log_.push_back(name_ + " full scale"); }
  void setAdcInputBufferCurrents(const BasecardAdcInputBufferCurrents*) override { log_.push_back(name_ + " currents"); }
  void setSettlingAfterIO(const BasecardSettlingItem*, uint32_t) override { log_.push_back(name_ + " after io"); }
  void setSettlingAfterLock(const BasecardSettlingItem*, uint32_t) override { log_.push_back(name_ + " after lock"); }

 private:
  std::string name_;
  Log& log_;
};

using CardDispatch = BasecardConfigV1::BasecardConfigDispatchSession;

TEST(BasecardDispatchTest, ClockSourcesAreMappedAndDecideTheOrderOfLockMessages) {
  Log log;
  {
    CardDispatch d(std::make_unique<RecordingCard>("device", log), std::make_unique<RecordingCard>("module", log));
    const uint32_t lock[3] = {7, 0, 0};
    struct Case {
      uint32_t source;
      Log expected;
    };
    const std::vector<Case> cases = {
        {0, {"module clock 0 0 10000000", "device clock 0 1 10000000", "module message 0 0 /2 1", "device message 7 0 0 /3 1"}},
        {4, {"module clock 0 0 10000000", "device clock 0 2 10000000", "module message 0 0 /2 1", "device message 7 0 0 /3 1"}},
        {3, {"module clock 0 1 10000000", "device clock 0 1 10000000", "device message 7 0 0 /3 1", "module message 0 0 /2 1"}},
    };
    for (const Case& c : cases) {
      log.clear();
      const BasecardConfigV1::ReferenceClock clock{c.source, 0, 10000000.0};
      d.setReferenceClockSource(0, 0, &clock);
      d.sendMessage(lock, 3, 1);
      EXPECT_EQ(log, c.expected) << c.source;
    }
    log.clear();
    const BasecardConfigV1::ReferenceClock bad{5, 0, 0.0};
    EXPECT_EQ(thrownCode([&] { d.setReferenceClockSource(0, 0, &bad); }), kInvalidParameter);
    EXPECT_EQ(thrownCode([&] { d.setReferenceClockSource(0, 0, nullptr); }), kInvalidParameter);
    const BasecardConfigV1::ReferenceClock seven{7, 0, 0.0};
    d.setReferenceClockSource(1, 0, &seven);
    EXPECT_EQ(log, (Log{"device clock 1 7 0"}));
    EXPECT_TRUE(d.deviceFirst()) << "untouched by refusals and other selectors";

    log.clear();
    const uint32_t type5[2] = {5, 0};
    d.sendMessage(type5, 2, 5);
    d.sendMessage(nullptr, 0, 2);
    d.sendMessage(type5, 0, 2);
    d.setGains(nullptr, 0);
    EXPECT_EQ(log, (Log{"device message 5 0 /2 5", "module message 0 /1 5", "device message null /0 2",
                        "module message null /0 2", "device gains"}));
    EXPECT_EQ(thrownCode([&] { d.sendMessage(nullptr, 0, 1); }), kInvalidParameter);
    log.clear();
  }
  EXPECT_EQ(log, (Log{"module destroyed", "device destroyed"}));
  log.clear();
  EXPECT_EQ(thrownCode([&] { CardDispatch d(std::make_unique<RecordingCard>("device", log), nullptr); }),
            kInvalidParameter);
  EXPECT_EQ(log, (Log{"device destroyed"}));
}

// Devices with a companion module on its own simulated device file.
class CompanionModuleTest : public ConfigHost {
 protected:
  void SetUp() override {
    ConfigHost::SetUp();
    char path[512] = {};
    ASSERT_EQ(vqsim_addAuxSwitch("vqswitch0", path, sizeof path), 0);
    switchPath = path;
  }
  std::string switchPath;
};

TEST_F(CompanionModuleTest, WordTwelveAndCompanionSwitchesGoToTheSwitchModule) {
  const std::string aux = ", \"auxSwitch\": {\"deviceInterfacePath\": " + jsonText(switchPath) +
                          ", \"resourceName\": \"vqswitch0\", \"pid\": \"27491\"}";
  void* interfacePointer = context("ao/0", DEVICE_CONTEXT_OTHER_LO_CONFIG, false, aux);
  ASSERT_EQ(lastCode, 0);
  void* h = nullptr;
  ASSERT_EQ(LOConfigV1_open(nullptr, interfacePointer, &h), 0);
  vqsim_clearRequestLog();
  const int32_t words[3] = {3, 12, 9};
  ASSERT_EQ(LOConfigV1_sendMessage(h, words, 3, 1), 0);
  const LOConfigItem items[2] = {{1, 2, 3, 0}, {1, 1, 201, 0}};
  ASSERT_EQ(LOConfigV1_setReservableSwitches(h, items, 2, 4), 0);
  const auto log = requests();
  ASSERT_EQ(log.size(), 4u);
  const std::vector<std::string> files = {requestPath(0), requestPath(1), requestPath(2), requestPath(3)};
  EXPECT_EQ(files, (std::vector<std::string>{switchPath, devicePath, devicePath, switchPath}));
  EXPECT_EQ(pointee(0, "words"), bytesOf(12, 0, 0, 0));
  EXPECT_EQ(pointee(1, "words"), bytesOf(3, 0, 0, 0, 9, 0, 0, 0));
  EXPECT_EQ(log[0].at<uint32_t>(0), 0u) << "the other side's LO index on both files";
  // Null switch items with a count are refused with nothing sent to either
  // file; with count 0 the call succeeds and sends nothing.
  vqsim_clearRequestLog();
  EXPECT_EQ(LOConfigV1_setReservableSwitches(h, nullptr, 2, 4), kInvalidParameter);
  EXPECT_EQ(LOConfigV1_setReservableSwitches(h, nullptr, 0, 4), 0);
  EXPECT_TRUE(requests().empty());
  LOSynthConfiguration synth{};
  EXPECT_EQ(LOConfigV1_setSynthConfiguration(h, 9, &synth, nullptr, 0), kInvalidParameter);
  uint32_t vi = 5;
  ASSERT_EQ(LOConfigV1_getLOControlViSession(h, &vi), 0);
  EXPECT_EQ(vi, 0u);
  LOConfigV1_close(h);
}

}  // namespace
}  // namespace vqtest

namespace vqtest {
namespace {

// The base card of a device with the 8277 LO module: the transceiver's, with
// the sources mapped as for any companion and nothing else to call.
TEST_F(CompanionModuleTest, TheBaseCardWithThe8277ModuleMapsTheClockForTheTransceiverAlone) {
  char members[1024] = {};
  ASSERT_EQ(vqsim_addCompanion(VQSIM_COMPANION_LO_8277, "vqsimlo0", 9, members, sizeof members), 0);
  void* interfacePointer = context("ao/0", DEVICE_CONTEXT_BASECARD_CONFIG, false, std::string(", ") + members);
  ASSERT_EQ(lastCode, 0);
  void* h = nullptr;
  ASSERT_EQ(BasecardConfigV1_open(nullptr, interfacePointer, &h), 0);
  vqsim_clearRequestLog();
  const BasecardReferenceClock clock{4, 0, 10000000.0};
  ASSERT_EQ(BasecardConfigV1_setReferenceClockSource(h, 0, 0, &clock), 0);
  const uint32_t values[2] = {0, 0};
  ASSERT_EQ(BasecardConfigV1_sendMessage(h, values, 2, 3), 0);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{0xC0204002, 0xC0204001}));
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(requestPath(i), devicePath);
  }
  size_t size = 12;
  uint32_t record[3] = {};
  ASSERT_EQ(vqsim_bcRecord(resourceName.c_str(), "setReferenceClockSource", record, sizeof record, &size), 0);
  EXPECT_EQ(record[0], 2u);
  EXPECT_EQ(record[2], 100000000u);
  BasecardConfigV1_close(h);
}

}  // namespace
}  // namespace vqtest
