// The selfcal_ family under allocation failure: a device session's
// self-calibration context, its status check (with a message from the
// library), a calibration and a range calibration over the calibration
// library's stand-in, run again and again with the next of the library's
// allocations failing. Every call answers success or -52000 at once (no
// call waits out its time limit for a task that never runs); a call refused
// before it reached the library left nothing queued that reaches it later;
// the call made again gives what the steps done before the failure leave
// for it; the library's messages are released; once the device session is
// closed the library holds no more memory than before (no task left queued,
// no worker held in one); and the same calls on a fresh session then give
// what they give on the state the run's steps left.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "tests/alloc/Sweep.h"
#include "vq8217hal_selfcal.h"
#include "vqsim_selfcal.h"

namespace {

using namespace vqtest::sweep;

constexpr const char* kSelfTest = "vqTRX2Cal_IntermediateSelfTestDevice";
constexpr const char* kSelfCalibrate = "vqTRX2Cal_SelfCalibrate";
constexpr const char* kRange = "vqTRX2Cal_ANLZSelfCalibrateRange";
constexpr int32_t kSelfTestResult = 5;

class SelfCalSweep : public AllocationSweep {
 protected:
  void SetUp() override {
    // The library opens the calibration library by file name: loaded by
    // path first, the stand-in is the one it finds.
    static const bool standIns =
        dlopen(VQ_SELFCAL_STANDINS "/vqtrxgroupbselfcal.so", RTLD_NOW | RTLD_GLOBAL) != nullptr;
    ASSERT_TRUE(standIns) << dlerror();
    AllocationSweep::SetUp();
  }

  // What the calls need of the simulated platform; vqsim_reset() clears it.
  // The clock runs 20 times as fast: the polls between a call and its
  // task's end are short (half a millisecond at first), and a call left
  // waiting for a task that never runs ends within the run's minute instead
  // of after 10 minutes (a status check times out after 30 s; a calibration
  // runs into the watchdog), while no call that gets its answer is timed
  // out by a machine that is slow to run its task.
  static void prepareSimulator() {
    ASSERT_EQ(vqsim_setClock(VQSIM_TIME_SCRIPTED, 20), 0);
    ASSERT_EQ(vqsim_selfcalSetSelfTest(kSelfTestResult, R"({"list": [["Temp", "ok"], ["Lock", "locked"]]})"), 0);
  }

  // A worker frees its copy of a task just after counting it done: the
  // memory is given back a moment after the call returned, later on a
  // loaded machine. Waits (up to kThreadWait) until the library holds no
  // more than it did. (A task left queued, or a worker held in one, would
  // keep it.)
  static void settle(int64_t held) {
    const auto deadline = std::chrono::steady_clock::now() + kThreadWait;
    while (alloc::liveLibraryAllocations() > held && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }

  // The number of calls the stand-in recorded, and one of them.
  static size_t recorded() { return vqsim_selfcalCallCount(); }
  static vqsim_SelfCalCall recordedCall(size_t index) {
    vqsim_SelfCalCall call{};
    EXPECT_EQ(vqsim_selfcalCall(index, &call), 0);
    return call;
  }
  // Whether any call of that entry was recorded from `from` on.
  static bool reached(const char* entry, size_t from) {
    for (size_t i = from; i < recorded(); ++i) {
      if (std::string(recordedCall(i).function) == entry) return true;
    }
    return false;
  }

  // A self-calibration call made through `call`: success with that entry
  // called last with those options, or -52000; a calibration refused for
  // memory never reached its entry (the status check may have reached the
  // library before its message could be kept: it is made again).
  template <class Call>
  bool calibrates(const char* name, const char* entry, const std::string& options, Call&& call) {
    return succeeds(name, [&] {
      const size_t before = recorded();
      const int32_t code = call();
      if (code == 0) {
        EXPECT_GT(recorded(), before) << name << " succeeded without the library";
        if (recorded() > before) {
          const vqsim_SelfCalCall last = recordedCall(recorded() - 1);
          EXPECT_STREQ(last.function, entry) << name;
          EXPECT_EQ(last.options, options) << name;
        }
      } else if (code == kMemoryFull && std::string(entry) != kSelfTest) {
        EXPECT_FALSE(reached(entry, before)) << name << " refused for memory, yet its library call was made";
      }
      return code;
    });
  }

  // The status check, a calibration and a range calibration on an open
  // selfcal_ handle.
  void calls(void* selfcal) {
    calibrates("selfcal_intermediateSelfTestDevice", kSelfTest, "", [&] {
      vqtest::HostStatus status;
      const int32_t code = HAL(selfcal_intermediateSelfTestDevice)(selfcal, &status);
      if (code == 0) {
        EXPECT_EQ(status.code(), kSelfTestResult);
        EXPECT_NE(status.text().find(R"("usage":"locked")"), std::string::npos) << status.text();
      }
      return code;
    });
    calibrates("selfcal_selfCalibrate", kSelfCalibrate, "bitfileName:vqsim_test.lvbitx,refClock:RefIn,",
               [&] { return HAL(selfcal_selfCalibrate)(selfcal, "RefIn"); });
    calibrates("selfcal_ANLZ_SelfCalibrateRange", kRange,
               "bitfileName:vqsim_test.lvbitx,refClock:RefIn,iqRate:1.25,",
               [&] { return HAL(selfcal_ANLZ_SelfCalibrateRange)(selfcal, "RefIn", 3, 1, 1.0, 2.0, 3.0, 4.0, 1.25); });
  }

  // The task queue as the sweep needs it, before the sweep counts the
  // library's memory:
  // - a second worker, from two sessions with a call at once, so that the
  //   sequential calls of the sweep always find a worker idle (a worker once
  //   started stays, with the memory of its thread, until the library is
  //   unloaded: a run that grew the pool would seem to leave memory behind);
  // - its tasks moved on past the first block of the queue's storage, made
  //   while the library loaded, before its memory was counted: giving that
  //   block back would seem to free memory that was never counted.
  void prepareTheQueue() {
    prepareSimulator();
    void* devices[2] = {};
    void* handles[2] = {};
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(HAL(device_open)(options.c_str(), "ai/0", &devices[i]), 0);
      void* context = nullptr;
      ASSERT_EQ(HAL(device_getContext)(devices[i], DEVICE_CONTEXT_SELF_CAL, 0, &context), 0);
      ASSERT_EQ(HAL(selfcal_open)(nullptr, context, &handles[i]), 0);
    }
    ASSERT_EQ(vqsim_selfcalHold(kSelfCalibrate), 0);
    int32_t held = 1;
    const size_t calls = recorded();  // before the thread starts: it may record at once
    std::thread first([&] { held = HAL(selfcal_selfCalibrate)(handles[0], "RefIn"); });
    EXPECT_EQ(vqsim_selfcalWaitForCalls(calls + 2, 60000), 0);  // its status entry, then the held entry
    EXPECT_EQ(HAL(selfcal_standaloneSelfCalibrate)(handles[1]), 0);
    ASSERT_EQ(vqsim_selfcalRelease(kSelfCalibrate), 0);
    first.join();
    EXPECT_EQ(held, 0);
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(HAL(selfcal_standaloneSelfCalibrate)(handles[0]), 0);
    }
    for (int i = 0; i < 2; ++i) {
      HAL(selfcal_close)(handles[i]);
      HAL(device_close)(devices[i]);
    }
  }
};

// The self-calibration context refuses an LO module it has no library for
// (an LO resource name with "pid" "0") as it reads the options, with
// nothing allocated: whichever allocation of the library fails, the answer
// is that refusal.
TEST_F(SelfCalSweep, TheContextRefusesAnUnknownLOModuleWithoutAnAllocation) {
  const std::string withLO =
      options.substr(0, options.size() - 1) + ", \"lo\": {\"resourceName\": \"an LO module of long name\", \"pid\": \"0\"}}";
  void* device = nullptr;
  ASSERT_EQ(HAL(device_open)(withLO.c_str(), "ai/0", &device), 0);
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    void* object = nullptr;
    alloc::failAt(n, alloc::Scope::kLibrary);
    const int32_t code = HAL(device_getContext)(device, DEVICE_CONTEXT_SELF_CAL, 0, &object);
    const bool failed = alloc::fired();
    alloc::disarm();
    EXPECT_EQ(code, -52005);
    EXPECT_EQ(object, nullptr);
    if (!failed || HasFailure()) break;
  }
  HAL(device_close)(device);
}

TEST_F(SelfCalSweep, StatusCheckAndCalibrations) {
  prepareTheQueue();
  ASSERT_FALSE(HasFailure());
  int64_t heldBefore = 0;
  const auto sequence = [&] {
    heldBefore = alloc::liveLibraryAllocations();
    prepareSimulator();
    void* device = openDevice("ai/0");
    if (device == nullptr) return;
    void* context = contextOf(device, DEVICE_CONTEXT_SELF_CAL);
    void* selfcal = nullptr;
    if (context != nullptr &&
        succeeds("selfcal_open", [&] { return HAL(selfcal_open)(nullptr, context, &selfcal); }, [&] {
          EXPECT_EQ(selfcal, nullptr) << "a refused open stored a handle";
        })) {
      calls(selfcal);
    }
    HAL(selfcal_close)(selfcal);
    HAL(device_close)(device);
  };
  Plan plan;
  plan.afterEach = [&] {
    settle(heldBefore);
    EXPECT_EQ(vqsim_selfcalOpenEngineHandles(), 0) << "a message of the library was not released";
  };
  // On a fresh device session: each call's code, the self-test result, and
  // every library call made, in order (its status entry first).
  plan.replay = [&] {
    const int64_t held = alloc::liveLibraryAllocations();
    prepareSimulator();
    std::string text;
    const size_t from = recorded();
    void* device = nullptr;
    void* context = nullptr;
    void* selfcal = nullptr;
    text += "open " + std::to_string(HAL(device_open)(options.c_str(), "ai/0", &device));
    text += " context " + std::to_string(HAL(device_getContext)(device, DEVICE_CONTEXT_SELF_CAL, 0, &context));
    text += " selfcal " + std::to_string(HAL(selfcal_open)(nullptr, context, &selfcal));
    vqtest::HostStatus status;
    text += " status check " + std::to_string(HAL(selfcal_intermediateSelfTestDevice)(selfcal, &status));
    text += " result " + std::to_string(status.code());
    text += " calibrate " + std::to_string(HAL(selfcal_selfCalibrate)(selfcal, "RefIn"));
    text += " range " +
            std::to_string(HAL(selfcal_ANLZ_SelfCalibrateRange)(selfcal, "RefIn", 3, 1, 1.0, 2.0, 3.0, 4.0, 1.25));
    HAL(selfcal_close)(selfcal);
    HAL(device_close)(device);
    for (size_t i = from; i < recorded(); ++i) {
      const vqsim_SelfCalCall call = recordedCall(i);
      text += std::string("; ") + call.function + " " + call.resource + " " + call.options + " " +
              std::to_string(call.steps);
    }
    settle(held);
    return text;
  };
  sweep("self-calibration", sequence, plan);
}

// A status check whose allocations each fail in turn (the library, its entry
// table and the runner set up by a first check): a check refused for memory
// answers -52000, also when the library's message could not be parsed for
// want of memory (never success with the message's pairs missing), and it
// gives the engine's message back as a check that succeeds does; a check
// that succeeds holds the message's pairs. The message's text is copied just
// before it is parsed: the allocation that comes last before the parse
// begins is the copy's, as long as the text and its end.
TEST_F(SelfCalSweep, AStatusCheckRefusedForMemoryGivesItsMessageBack) {
  prepareTheQueue();
  ASSERT_FALSE(HasFailure());
  prepareSimulator();
  void* device = nullptr;
  void* context = nullptr;
  void* selfcal = nullptr;
  ASSERT_EQ(HAL(device_open)(options.c_str(), "ai/0", &device), 0);
  [&] {
    ASSERT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_SELF_CAL, 0, &context), 0);
    ASSERT_EQ(HAL(selfcal_open)(nullptr, context, &selfcal), 0);
    vqtest::HostStatus ready;
    ASSERT_EQ(HAL(selfcal_intermediateSelfTestDevice)(selfcal, &ready), 0);
    bool parseRefused = false;
    // The size of each allocation that failed, by its number; the parse of
    // the message in the check that failed nothing.
    std::map<uint64_t, size_t> failedSizes;
    std::optional<alloc::JsonCall> parse;
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      vqtest::HostStatus status;
      alloc::failAt(n, alloc::Scope::kLibrary);
      const int32_t code = HAL(selfcal_intermediateSelfTestDevice)(selfcal, &status);
      alloc::disarm();
      const std::string site = alloc::fired() ? alloc::failureSite() : std::string();
      EXPECT_EQ(vqsim_selfcalOpenEngineHandles(), 0) << "the message was not given back\n" << site;
      if (code == 0) {
        EXPECT_EQ(status.code(), kSelfTestResult);
        EXPECT_NE(status.text().find(R"("usage":"locked")"), std::string::npos) << status.text() << "\n" << site;
      } else {
        EXPECT_EQ(code, kMemoryFull) << site;
        const std::optional<alloc::JsonCall> failedIn = alloc::jsonCallThatFailed();
        parseRefused |= failedIn.has_value() && failedIn->function == alloc::JsonFunction::kParse;
      }
      if (alloc::fired()) {
        failedSizes[n] = alloc::failedAllocationSize();
        continue;
      }
      for (const alloc::JsonCall& call : alloc::jsonCalls()) {
        if (call.function == alloc::JsonFunction::kParse) parse = call;
      }
      break;
    }
    EXPECT_TRUE(parseRefused) << "no allocation of the message's parse failed";
    ASSERT_TRUE(parse.has_value()) << "the message was not parsed";
    ASSERT_GT(parse->countedBefore, 0u);
    EXPECT_EQ(failedSizes[parse->countedBefore], parse->length + 1)
        << "the last allocation refused before the parse's first is not the copy of the message's text ("
        << parse->length << " bytes): " << parse->text;
  }();
  HAL(selfcal_close)(selfcal);
  HAL(device_close)(device);
}

}  // namespace
