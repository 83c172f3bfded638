// The allocation sweep's fixture: the library loaded with dlopen over the
// simulated platform, whole host sequences run again and again, each time
// with the next of the library's allocations failing (see SweepTest.cpp).
// Each family's sequences live in a file of their own beside it.
// What a failure leaves is what the library's steps leave where it fell, a
// step done before it included (a FIFO started, then -52000): a call made
// again and a replay after the run are held to that state, not to the state
// before the run. Whatever the failure, nothing leaks, hangs or stays open.
#pragma once
#include <cjson/cJSON.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "status/vqapal/mutex.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/alloc/FailingThreadStart.h"
#include "tests/alloc/JsonCalls.h"
#include "tests/support/HalLibrary.h"
#include "tests/support/HostStatus.h"
#include "vq8217hal_device.h"
#include "vqfpgasim.h"
#include "vqsim.h"
#include "vqsim_acq.h"
#include "vqsim_calin.h"
#include "vqsim_gen.h"
#include "vqsim_lib.h"

namespace vqtest::sweep {

namespace alloc = vqtest::alloc;

constexpr int32_t kMemoryFull = -52000;
constexpr int32_t kSoftwareFault = -52003;

// Ends the process with the sequence and the failing allocation named when
// one run takes longer than any run may (a hang under the failure).
class Watchdog {
 public:
  Watchdog() : thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void start(const char* sequence, uint64_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    sequence_ = sequence;
    n_ = n;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    running_ = true;
    wake_.notify_one();
  }
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (running_ && std::chrono::steady_clock::now() > deadline_) {
        std::fprintf(stderr, "%s hangs with allocation %llu failing\n", sequence_, static_cast<unsigned long long>(n_));
        std::abort();
      }
      wake_.wait_for(lock, std::chrono::milliseconds(200));
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool running_ = false;
  const char* sequence_ = "";
  uint64_t n_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;
};

// cJSON, which the library parses option texts with, allocates through the
// failing allocator as well, from before the library is loaded until the
// process ends.
[[maybe_unused]] inline const bool cjsonThroughTheAllocator = [] {
  cJSON_Hooks hooks{&alloc::cMalloc, &alloc::cFree};
  cJSON_InitHooks(&hooks);
  return true;
}();

class AllocationSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool standIns = dlopen(VQ_ROCO_LIBRARY, RTLD_NOW | RTLD_GLOBAL) != nullptr &&
                                 dlopen(VQ_GENR_LIBRARY, RTLD_NOW | RTLD_GLOBAL) != nullptr;
    ASSERT_TRUE(standIns) << dlerror();
    ASSERT_NE(vqtest::halLibrary(), nullptr) << dlerror();
    alloc::useLibraryScope(reinterpret_cast<const void*>(&HAL(device_open)));
    resetSimulator();
    char name[64] = {};
    char path[512] = {};
    ASSERT_EQ(vqsim_defaultDevice(name, sizeof name, path, sizeof path), 0);
    resourceName = name;
    devicePath = path;
    char members[2048] = {};
    ASSERT_EQ(vqsim_sessionOptions(name, "sweep", members, sizeof members), 0);
    options = std::string("{") + members + ", \"pid\": \"27542\", \"bitfileName\": \"vqsim_test.lvbitx\", " +
              "\"bitfilePath\": \"" VQ_SOURCE_DIR "/sim/bitfiles/vqsim_test.lvbitx\"}";
  }

  void TearDown() override { alloc::disarm(); }

  // A fresh simulated device with the FIFOs that generation, acquisition
  // and the calibration input need.
  void resetSimulator() {
    ASSERT_EQ(vqsim_reset(), 0);
    ASSERT_EQ(vqfpgasim_reset(), 0);
    ASSERT_EQ(vqfpgasim_declareFifo(VQSIM_CALIN_FIFO, 5, VQFPGASIM_TARGET_TO_HOST, 8), 0);
    ASSERT_EQ(vqsim_acqDeclareFifos(), 0);
    ASSERT_EQ(vqsim_genDeclareDownloadFifo(), 0);
  }

  // What the simulated platform logged (its requests and the calls into
  // its stand-ins) goes, so that it does not grow over hundreds of runs.
  static void forgetSimulatorLogs() {
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    ASSERT_EQ(vqsim_libClearCallLog(), 0);
    ASSERT_EQ(vqfpgasim_clearCallLog(), 0);
  }

  // Where a run's failure fell, as the sweep saw it: which allocation
  // failed (and where; none in the last run), the calls that answered a
  // failure code, in order, and what the replay gave after the first run.
  struct Left {
    uint64_t allocation = 0;
    std::string site;
    std::vector<std::string> failedCalls;
    std::string settled;
    // A call of that name answered a failure.
    bool failed(const std::string& call) const {
      return std::find(failedCalls.begin(), failedCalls.end(), call) != failedCalls.end();
    }
  };

  // Runs `sequence` once without a failure (the library's start-up state
  // settles), then with the library's allocation n failing for n = 1, 2, ...
  // until a run makes no more allocations than n - 1. The sequence checks
  // its calls and closes whatever it opened; then the library must hold no
  // more memory than before the run, and no FPGA session.
  // With a stride, only every stride-th allocation fails (for sequences
  // that make thousands), past the first `dense` ones, which all fail in
  // turn. The family says what counts as an allocation; `afterEach` checks
  // more after every run.
  struct Plan {
    uint64_t stride = 1;
    uint64_t dense = 0;
    alloc::Family family = alloc::Family::kOperatorNew;
    std::function<void()> afterEach;
    // Runs calls without failures and describes what they give and the
    // state they find (addresses, what is listed, what is read back, what
    // is sent). It runs once after the sequence's first run, and again
    // after each later run. It cleans up after itself.
    std::function<std::string()> replay;
    // What the replay must give after each later run: the state the
    // library's steps left, given where the failure fell (a step done
    // before it stays done; a store written stays written). Without it, the
    // replay gives what it gave after the first run: the sequence closes
    // what it opened, and what its steps leave does not outlive its device
    // session.
    std::function<std::string(const Left&)> left;
  };
  void sweep(const char* name, const std::function<void()>& sequence, uint64_t stride = 1) {
    Plan plan;
    plan.stride = stride;
    sweep(name, sequence, plan);
  }
  void sweep(const char* name, const std::function<void()>& sequence, const Plan& plan) {
    resetSimulator();
    failedCalls().clear();
    sequence();
    ASSERT_FALSE(HasFailure()) << name << " fails without an allocation failure";
    ASSERT_TRUE(failedCalls().empty()) << name << " has calls failing without an allocation failure";
    const std::string settled = plan.replay ? plan.replay() : std::string();
    ASSERT_FALSE(HasFailure()) << name << "'s replay fails without an allocation failure";
    Watchdog watchdog;
    // VQ_ALLOC_SWEEP_ONLY=<n> runs only allocation n of each sequence (to
    // look at one failing run).
    const char* only = std::getenv("VQ_ALLOC_SWEEP_ONLY");
    const uint64_t single = only != nullptr ? std::strtoull(only, nullptr, 10) : 0;
    for (uint64_t n = single != 0 ? single : 1;; n += n < plan.dense ? 1 : plan.stride) {
      SCOPED_TRACE(std::string(name) + ", allocation " + std::to_string(n));
      forgetSimulatorLogs();
      failedCalls().clear();
      const int64_t before = alloc::liveLibraryAllocations();
      watchdog.start(name, n);
      alloc::failAt(n, alloc::Scope::kLibrary, plan.family);
      sequence();
      alloc::disarm();
      watchdog.stop();
      Left left;
      left.allocation = n;
      left.site = alloc::fired() ? alloc::failureSite() : std::string();
      left.failedCalls = failedCalls();
      left.settled = settled;
      if (plan.afterEach) plan.afterEach();
      forgetSimulatorLogs();
      const int64_t after = alloc::liveLibraryAllocations();
      if (after != before) {
        ADD_FAILURE() << after - before << " allocations left behind";
      }
      if (plan.replay) {
        const std::string expected = plan.left ? plan.left(left) : settled;
        EXPECT_EQ(plan.replay(), expected) << "replayed after the failure, the calls find another state than the "
                                              "steps of the run left (calls that failed:"
                                           << failedNames(left) << ")";
        forgetSimulatorLogs();
      }
      EXPECT_EQ(vqfpgasim_openSessionCount(), 0u);
      for (size_t i = 0; i < vqsim_failureCount(); ++i) {
        char text[512];
        ASSERT_EQ(vqsim_failureText(i, text, sizeof text), 0);
        ADD_FAILURE() << "simulated driver: " << text;
      }
      if (HasFailure()) {
        ADD_FAILURE() << "the allocation that failed:\n" << left.site;
        return;
      }
      if (!alloc::fired() || single != 0) return;
    }
  }

  // The calls of the current run that answered a failure (succeeds notes
  // them; a family that checks a call itself notes it with noteFailed).
  static std::vector<std::string>& failedCalls() {
    static std::vector<std::string> calls;
    return calls;
  }
  static void noteFailed(const char* name) { failedCalls().emplace_back(name); }
  static std::string failedNames(const Left& left) {
    std::string names;
    for (const std::string& call : left.failedCalls) names += " " + call;
    return names.empty() ? " none" : names;
  }

  // -52000, or -52003 from a lockable file whose mutex object could not be
  // allocated (a mutex that cannot be set up is -52003 whatever failed: the
  // failed allocation is a mutex object's, told by its size), or from a
  // device session whose options parse ran out of memory (a text that has
  // not parsed leaves the session without options: the failed allocation
  // came inside a parse).
  static bool memoryFailure(int32_t code) {
    if (code == kMemoryFull) return true;
    if (code != kSoftwareFault || !alloc::fired()) return false;
    const std::optional<alloc::JsonCall> parse = alloc::jsonCallThatFailed();
    return alloc::failedAllocationSize() == sizeof(sdihal::nVQAPAL000::tMutex) ||
           (parse.has_value() && parse->function == alloc::JsonFunction::kParse);
  }

  // What the library's steps give around one call when one of its allocations
  // fails: the codes it may answer besides -52000 (a step that gives a code
  // of its own there), and what the same call made again gives from the
  // state the failure left. Without `again`, 0: what the steps did before
  // the failure does not refuse the call made again (a FIFO left started
  // takes the start made again as a started FIFO takes it; a context left
  // built in its slot is handed out).
  struct Afterwards {
    std::vector<int32_t> codes;
    std::function<int32_t(int32_t failedWith)> again;
  };

  // Runs a call (a callable giving its code): success, or a memory failure
  // (above, or a code of `afterwards`) when the failed allocation was its
  // own; then, the plan being spent, the call made again must give what
  // `afterwards` says the state left gives (by default success). `refused`
  // runs between the two. The call is noted as failed for the plan's
  // `left`. True when the call made again succeeded.
  template <class Call, class Refused>
  static bool succeeds(const char* name, Call&& call, Refused&& refused, const Afterwards& afterwards) {
    int32_t code = call();
    const bool ownCode = code != 0 && alloc::fired() &&
                         std::find(afterwards.codes.begin(), afterwards.codes.end(), code) != afterwards.codes.end();
    if (memoryFailure(code) || ownCode) {
      noteFailed(name);
      refused();
      const int32_t failedWith = code;
      code = call();
      EXPECT_EQ(code, afterwards.again ? afterwards.again(failedWith) : 0)
          << name << " again after " << failedWith << ", from the state the failure left";
    } else {
      EXPECT_EQ(code, 0) << name;
    }
    return code == 0;
  }
  template <class Call, class Refused>
  static bool succeeds(const char* name, Call&& call, Refused&& refused) {
    return succeeds(name, std::forward<Call>(call), std::forward<Refused>(refused), Afterwards{});
  }
  template <class Call>
  static bool succeeds(const char* name, Call&& call) {
    return succeeds(name, std::forward<Call>(call), [] {});
  }

  // A status-reporting call's code.
  template <class Call>
  static int32_t codeOf(Call&& call) {
    vqtest::HostStatus status;
    call(&status);
    return status.code();
  }

  void* openDevice(const char* subsystem) {
    void* device = nullptr;
    succeeds("device_open", [&] {
      const int32_t code = HAL(device_open)(options.c_str(), subsystem, &device);
      if (code != 0) {
        EXPECT_EQ(device, nullptr) << "a failed device_open handed out a session";
      }
      return code;
    });
    return device;
  }


  void* contextOf(void* device, uint32_t id) {
    void* object = nullptr;
    succeeds("device_getContext", [&] { return HAL(device_getContext)(device, id, 0, &object); });
    return object;
  }

  std::string resourceName;
  std::string devicePath;
  std::string options;
  std::string companionMembers;
};

// The default device's path as a JSON string's content.
inline std::string jsonEscaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of /proc/self/task/<id>, "" when it cannot be read: a thread that
// ends as it is read takes its files with it (the read fails with ESRCH,
// which a stream would throw).
inline std::string taskFile(long thread, const char* name) {
  const std::string path = "/proc/self/task/" + std::to_string(thread) + "/" + name;
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file == -1) return "";
  char text[1024];
  const ssize_t size = read(file, text, sizeof text);
  close(file);
  return size > 0 ? std::string(text, static_cast<size_t>(size)) : "";
}

// How long a test waits for what another thread does (a watcher that takes
// in a change, a worker that gives back its copy of a task) before it gives
// up: hundreds of times what these take on a loaded machine of two cores
// under ThreadSanitizer (tens of milliseconds at most), so that only a
// thread that never gets there misses it, and short enough that a run whose
// waits miss still ends within the watchdog's minute.
inline constexpr std::chrono::seconds kThreadWait{20};

// The threads of the process, each by its kernel id and its start time (an
// id is given out again once its thread is gone).
using ThreadIds = std::set<std::pair<long, unsigned long long>>;

// The threads running now. ThreadSanitizer starts a thread of its own at the
// process's first thread start, and keeps it: a thread is started and joined
// before the first listing, so that the sanitizer's is there before any
// listing a test compares with.
inline ThreadIds runningThreads() {
  static const bool started = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)started;
  ThreadIds threads;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      // The start time is the 22nd field; the name before it (in
      // parentheses) may hold anything, so fields count from its end.
      const std::string stat = taskFile(std::strtol(entry->d_name, nullptr, 10), "stat");
      const size_t nameEnd = stat.rfind(')');
      if (nameEnd == std::string::npos) continue;  // ended meanwhile
      std::istringstream fields(stat.substr(nameEnd + 1));
      std::string field;
      for (int i = 3; i < 22 && fields >> field; ++i) {
      }
      unsigned long long start = 0;
      if (!(fields >> start)) continue;
      threads.emplace(std::strtol(entry->d_name, nullptr, 10), start);
    }
    closedir(tasks);
  }
  return threads;
}

// Whether no thread started after `before` was listed still runs, as the
// kernel shows it (vqtest::threads::threadRuns: a thread that was joined is
// listed for a moment after its join, as ending); false, with the ids and
// names of those that run, when some do. Asked once the calls that should
// have joined them returned, with no wait: a thread that outlives them, if
// only for a moment, is one too many. Threads listed in `before` may end
// meanwhile: only threads started since count, which in these tests are
// the library's.
inline bool threadsEndedSince(const ThreadIds& before) {
  std::string left;
  for (const auto& thread : runningThreads()) {
    if (before.count(thread) != 0 || !vqtest::threads::threadRuns(static_cast<pid_t>(thread.first))) continue;
    std::string name = taskFile(thread.first, "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    left += " " + std::to_string(thread.first) + " (" + name + ")";
  }
  if (left.empty()) return true;
  std::fprintf(stderr, "threads started since still running:%s\n", left.c_str());
  return false;
}

}  // namespace vqtest::sweep
