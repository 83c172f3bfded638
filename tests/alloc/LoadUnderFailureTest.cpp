// The library's load while memory runs out: dlopen with the n-th of the
// library's allocations failing, for n = 1, 2, ... The host must survive
// every load; what could not be built at load is built on first use or
// refused with -52000, and the unload leaves none of the library's memory
// and none of its threads behind. The same for a load whose worker thread
// cannot be started, what an unload leaves registered with the
// calibration libraries' engine, and what a calibration library's first use
// short of memory leaves open. This executable loads and unloads the
// library itself (no other test of it holds the library open).
#include <cjson/cJSON.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/alloc/FailingThreadStart.h"
#include "tests/alloc/Sweep.h"
#include "tests/support/HalLibraryPath.h"
#include "tests/support/HostStatus.h"
#include "vq8217hal_device.h"
#include "vq8217hal_loinpower.h"
#include "vq8217hal_routingadaptor.h"
#include "vq8217hal_selfcal.h"
#include "vqfpgasim.h"
#include "vqsim.h"
#include "vqsim_lib.h"
#include "vqsim_selfcal.h"

namespace {

namespace alloc = vqtest::alloc;
// The threads counted are the library's own (FailingThreadStart.h), not
// those that the C library or a sanitizer's runtime starts beside them.
using vqtest::threads::libraryThreads;
using vqtest::threads::libraryThreadsBackTo;

constexpr int32_t kMemoryFull = -52000;
constexpr int32_t kSoftwareFault = -52003;

// The libraries the library needs, loaded first and kept, so that loading
// and unloading it maps and unmaps only its own object.
void loadNeighbours() {
  static const bool loaded = [] {
    for (const char* name : {"libb64.so.0d", "libcjson.so.1", "liblua5.1.so.0", "liblua5.1-filesystem.so.0"}) {
      if (dlopen(name, RTLD_NOW | RTLD_GLOBAL) == nullptr) return false;
    }
    return dlopen(VQ_ROCO_LIBRARY, RTLD_NOW | RTLD_GLOBAL) != nullptr &&
           dlopen(VQ_GENR_LIBRARY, RTLD_NOW | RTLD_GLOBAL) != nullptr;
  }();
  ASSERT_TRUE(loaded) << dlerror();
}

// dlopen with the library's n-th allocation failing (n = 0: none fails).
void* loadFailingAt(uint64_t n, alloc::Family family = alloc::Family::kOperatorNew) {
  const char* path = vqtest::halLibraryPath();
  alloc::useLibraryScope(path);
  alloc::failAt(n, alloc::Scope::kLibrary, family);
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  alloc::disarm();
  alloc::useLibraryScope(path);
  return handle;
}

void unload(void* handle) {
  ASSERT_EQ(dlclose(handle), 0) << dlerror();
  alloc::useLibraryScope(vqtest::halLibraryPath());
}

template <class Function>
Function* entry(void* handle, const char* name) {
  void* address = dlsym(handle, name);
  EXPECT_NE(address, nullptr) << name;
  return reinterpret_cast<Function*>(address);
}
#define ENTRY(handle, name) (*entry<decltype(name)>(handle, #name))

void* hostRealloc(void* current, uint64_t size) { return std::realloc(current, size); }

constexpr int32_t kLOProduct = 0x6B96;
constexpr int32_t kSelfTestResult = 5;

class LoadUnderFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    loadNeighbours();
    // The self-calibration library, opened by path first so that the
    // library finds the stand-in by its file name.
    static const bool selfCal = dlopen(VQ_SELFCAL_STANDINS "/vqtrxgroupbselfcal.so", RTLD_NOW | RTLD_GLOBAL) != nullptr;
    ASSERT_TRUE(selfCal) << dlerror();
    ASSERT_EQ(vqsim_reset(), 0);
    ASSERT_EQ(vqfpgasim_reset(), 0);
    ASSERT_EQ(vqsim_setClock(VQSIM_TIME_SCRIPTED, 1000), 0);
    ASSERT_EQ(vqsim_selfcalSetSelfTest(kSelfTestResult, "{}"), 0);
    char name[64] = {};
    char path[512] = {};
    ASSERT_EQ(vqsim_defaultDevice(name, sizeof name, path, sizeof path), 0);
    devicePath = path;
    char members[2048] = {};
    ASSERT_EQ(vqsim_sessionOptions(name, "load", members, sizeof members), 0);
    options = std::string("{") + members + ", \"pid\": \"27542\", \"bitfileName\": \"vqsim_test.lvbitx\", " +
              "\"bitfilePath\": \"" VQ_SOURCE_DIR "/sim/bitfiles/vqsim_test.lvbitx\"}";
    threads = libraryThreads();
  }

  // What one use of the library gave: each call's code, and the
  // allocations that it made on the calling thread.
  struct Use {
    std::map<std::string, int32_t> codes;
    std::map<std::string, uint64_t> allocations;
    // Whether the library's worker ran before the first call.
    bool workerAtLoad = false;
    // The calls that gave a code other than 0, each with its code.
    std::string refusals() const {
      std::string text;
      for (const auto& [name, code] : codes) {
        if (code != 0) text += " " + name + " " + std::to_string(code);
      }
      return text;
    }
  };

  // Calls that need what the library builds at load: a device session with
  // its routing and self-calibration contexts (the terminal tables, the task
  // queue), a routing-adaptor session (the terminal set it registered) and
  // the LO input power data (the type registry). Each call's code and its
  // allocations go into `use`; everything opened is closed again.
  void useTheLibrary(void* hal, Use& use) {
    // (This thread's allocations: what the call builds, it builds on the
    // caller's thread; the library's other threads add nothing then.)
    const auto expect = [&](const char* name, const std::function<int32_t()>& call) {
      alloc::failAt(UINT64_MAX, alloc::Scope::kThisThread);
      const int32_t code = call();
      const uint64_t allocations = alloc::counted();
      alloc::disarm();
      use.codes[name] = code;
      use.allocations[name] = allocations;
      return code == 0;
    };
    void* device = nullptr;
    if (expect("device_open", [&] { return ENTRY(hal, device_open)(options.c_str(), "ai/0", &device); })) {
      void* routing = nullptr;
      if (expect("routing context",
                 [&] { return ENTRY(hal, device_getContext)(device, DEVICE_CONTEXT_ROUTING, 0, &routing); })) {
        EXPECT_NE(routing, nullptr);
      }
      void* context = nullptr;
      void* selfcal = nullptr;
      if (expect("self-calibration context",
                 [&] { return ENTRY(hal, device_getContext)(device, DEVICE_CONTEXT_SELF_CAL, 0, &context); }) &&
          expect("selfcal_open", [&] { return ENTRY(hal, selfcal_open)(nullptr, context, &selfcal); })) {
        vqtest::HostStatus status;
        if (expect("selfcal_intermediateSelfTestDevice",
                   [&] { return ENTRY(hal, selfcal_intermediateSelfTestDevice)(selfcal, &status); })) {
          EXPECT_EQ(status.code(), kSelfTestResult);
        }
        ENTRY(hal, selfcal_close)(selfcal);
      }
      ENTRY(hal, device_close)(device);
    }
    void* adaptor = nullptr;
    expect("vqroco_ra_vq8217hal_createSession", [&] {
      vqtest::HostStatus status;
      adaptor = ENTRY(hal, vqroco_ra_vq8217hal_createSession)(devicePath.c_str(), &hostRealloc, &status);
      return status.code();
    });
    if (adaptor != nullptr) ENTRY(hal, vqroco_ra_vq8217hal_destroySession)(adaptor);
    const double values[2] = {1.5, 2.5};
    if (expect("vq8217_WriteLOInPowerDeviceData", [&] {
          return ENTRY(hal, vq8217_WriteLOInPowerDeviceData)(kLOProduct, "10AD", 1, 3.5, 7, values, values, 2);
        })) {
      int32_t exists = 0;
      double value = 0;
      int64_t integer = 0;
      double first[2] = {};
      double second[2] = {};
      uint64_t count = 0;
      if (expect("vq8217_ReadLOInPowerDeviceData", [&] {
            return ENTRY(hal, vq8217_ReadLOInPowerDeviceData)(kLOProduct, "10AD", 1, &exists, &value, &integer, first,
                                                              second, 2, &count);
          })) {
        EXPECT_EQ(exists, 1);
        EXPECT_EQ(value, 3.5);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(second[1], 2.5);
      }
      int32_t deleted = 0;
      expect("vq8217_DeleteLOInPowerDeviceData",
             [&] { return ENTRY(hal, vq8217_DeleteLOInPowerDeviceData)(kLOProduct, "10AD", 1, &deleted); });
    }
  }

  // Loads the library with its n-th allocation failing (0: none), uses it
  // and unloads it; gives the library's blocks that stay after the unload.
  // The host survives and the library loads; no thread stays.
  int64_t loadUseAndUnload(uint64_t n, Use& use, bool* fired = nullptr) {
    const int64_t before = alloc::liveLibraryAllocations();
    // malloc counts too: the platform layer's own allocations are the
    // library's as well.
    void* hal = loadFailingAt(n, alloc::Family::kWithMalloc);
    EXPECT_NE(hal, nullptr) << dlerror();
    if (hal == nullptr) return 0;
    if (fired != nullptr) *fired = alloc::fired();
    use.workerAtLoad = libraryThreads() > threads;
    useTheLibrary(hal, use);
    unload(hal);
    EXPECT_TRUE(libraryThreadsBackTo(threads));
    return alloc::liveLibraryAllocations() - before;
  }

  // A device session of the loaded library with its self-calibration
  // handle, closed again when it goes.
  class SelfCalSession {
   public:
    SelfCalSession(void* hal, const std::string& options) : hal_(hal) {
      EXPECT_EQ(ENTRY(hal_, device_open)(options.c_str(), "ai/0", &device_), 0);
      void* context = nullptr;
      EXPECT_EQ(ENTRY(hal_, device_getContext)(device_, DEVICE_CONTEXT_SELF_CAL, 0, &context), 0);
      EXPECT_EQ(ENTRY(hal_, selfcal_open)(nullptr, context, &handle_), 0);
    }
    ~SelfCalSession() {
      ENTRY(hal_, selfcal_close)(handle_);
      ENTRY(hal_, device_close)(device_);
    }
    SelfCalSession(const SelfCalSession&) = delete;
    SelfCalSession& operator=(const SelfCalSession&) = delete;
    // The self-test's code; the status's code (the self-test result) into *result.
    int32_t selfTest(int32_t* result = nullptr) {
      vqtest::HostStatus status;
      const int32_t code = ENTRY(hal_, selfcal_intermediateSelfTestDevice)(handle_, &status);
      if (result != nullptr) *result = status.code();
      return code;
    }

   private:
    void* hal_;
    void* device_ = nullptr;
    void* handle_ = nullptr;
  };

  std::string devicePath;
  std::string options;
  size_t threads = 0;
};

// The calibration library's self-test calls recorded so far.
size_t selfTestsAsked() {
  size_t asked = 0;
  for (size_t i = 0; i < vqsim_selfcalCallCount(); ++i) {
    vqsim_SelfCalCall call{};
    if (vqsim_selfcalCall(i, &call) == 0 && std::string(call.function) == "vqTRX2Cal_IntermediateSelfTestDevice") {
      ++asked;
    }
  }
  return asked;
}

// The modes of the calls of the engine's clean-up registration, in order.
std::vector<uint64_t> cleanupRegistrationModes() {
  std::vector<uint64_t> modes;
  for (size_t i = 0; i < vqsim_libCallLogSize(); ++i) {
    char library[64] = {};
    char function[64] = {};
    uint64_t mode = 0;
    if (vqsim_libCallLogEntry(i, library, sizeof library, function, sizeof function, &mode) == 0 &&
        std::string(library) == "vqtbrtsim" && std::string(function) == "RTSetCleanupProc") {
      modes.push_back(mode);
    }
  }
  return modes;
}

// The ordinary load: the one worker of the self-calibration queue runs from
// the load on, before any call; every call that needs what the load built
// succeeds; the unload takes the worker and the library's memory.
TEST_F(LoadUnderFailure, AnOrdinaryLoadBuildsEverythingAtLoad) {
  const int64_t before = alloc::liveLibraryAllocations();
  void* hal = loadFailingAt(0);
  ASSERT_NE(hal, nullptr) << dlerror();
  EXPECT_TRUE(libraryThreadsBackTo(threads + 1)) << "one worker from the load on";
  unload(hal);

  EXPECT_TRUE(libraryThreadsBackTo(threads));
  EXPECT_EQ(alloc::liveLibraryAllocations(), before);
  Use use;
  EXPECT_EQ(loadUseAndUnload(0, use), 0) << "left behind";
  EXPECT_TRUE(use.workerAtLoad);
  EXPECT_EQ(use.refusals(), "");
}

// The load with its n-th allocation failing (malloc's counted too), for
// every one of the first 10, then every 41st, and every one of the last 24:
// the host survives each one, the library is loaded, and the calls that need
// what the load could not build build it on their first use and succeed.
// Only the standard-directories table keeps its failed construction, as
// described: the calls that look a directory up report -52000 for the
// library's life. The unload leaves no memory of the
// library and no thread behind.
//
// Which object a failure fell in is told by what the calls see, not by the
// names of the functions that allocate (an optimiser folds the objects'
// constructors into the library's start-up): an object the load could not
// build is built by the first call that needs it, which then allocates more
// than it does after an ordinary load; the task queue starts its worker at
// load; and the standard-directories table is the one object that stays
// unbuilt, its directory look-ups refused for memory, while everything else
// was built.
TEST_F(LoadUnderFailure, EveryLoadSurvivesAndWhatItCouldNotBuildIsBuiltOnFirstUse) {
  // In the sanitized twin a load with its calls takes twenty times as long:
  // fewer loads there (which object each failure falls in is checked here).
  const bool sanitized = dlsym(RTLD_DEFAULT, "__asan_init") != nullptr;
  const uint64_t dense = sanitized ? 2 : 10;
  const uint64_t stride = sanitized ? 131 : 41;
  // The load's last allocations (the self-calibration queue's) all fail in
  // turn as well.
  void* counting = loadFailingAt(UINT64_MAX, alloc::Family::kWithMalloc);
  ASSERT_NE(counting, nullptr) << dlerror();
  const uint64_t total = alloc::counted();
  unload(counting);
  const uint64_t tail = sanitized ? total : total - std::min<uint64_t>(total, 24);
  // What the calls allocate after an ordinary load (made twice: the first
  // use of the process also makes the folders the data goes into).
  Use ordinary;
  ASSERT_EQ(loadUseAndUnload(0, ordinary), 0);
  ordinary = Use{};
  ASSERT_EQ(loadUseAndUnload(0, ordinary), 0);
  ASSERT_EQ(ordinary.refusals(), "");
  ASSERT_TRUE(ordinary.workerAtLoad);
  // Each object built at load that allocates, by the call that builds it
  // when the load could not: the sweep must have failed each one at least
  // once.
  const std::map<std::string, std::string> builtBy{{"the type registry", "vq8217_WriteLOInPowerDeviceData"},
                                                   {"the terminal set", "vqroco_ra_vq8217hal_createSession"},
                                                   {"the terminal tables", "routing context"}};
  std::map<std::string, size_t> objects{{"the type registry", 0},
                                        {"the terminal set", 0},
                                        {"the terminal tables", 0},
                                        {"the task queue", 0},
                                        {"the standard-directories table", 0}};
  for (uint64_t n = 1;; n = n < dense || n >= tail ? n + 1 : std::min(n + stride, tail)) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of the load failing");
    Use use;
    bool fired = false;
    EXPECT_EQ(loadUseAndUnload(n, use, &fired), 0) << "left behind";
    std::string built;
    for (const auto& [object, call] : builtBy) {
      if (use.allocations[call] > ordinary.allocations[call]) {
        ++objects[object];
        built += " " + object;
      }
    }
    if (!use.workerAtLoad) {
      ++objects["the task queue"];
      built += " the task queue";
    }
    const std::string refused = use.refusals();
    if (!refused.empty()) {
      // The standard-directories table: its look-ups refused for memory,
      // and nothing else left to be built.
      ++objects["the standard-directories table"];
      for (const auto& [name, code] : use.codes) {
        EXPECT_TRUE(code == 0 || code == kMemoryFull) << name << " gives " << code;
      }
      EXPECT_EQ(built, "") << "refused:" << refused;
    }
    if (HasFailure()) return;
    if (!fired) break;
  }
  if (!sanitized) {
    for (const auto& [name, count] : objects) EXPECT_GT(count, 0u) << name << " never failed";
  }
}

// A worker that cannot be started at load (a process at its thread limit)
// is not given up for good: as for a load short of memory, the
// self-calibration calls try to build the queue again. One made while
// threads still cannot start fails as the queue's thread start fails (the
// standard system error, -52003), before the calibration library is asked;
// the next one, with threads to be had again, starts the worker and runs
// the self-test. The ordinary load starts its worker at load
// (AnOrdinaryLoadBuildsEverythingAtLoad).
TEST_F(LoadUnderFailure, AWorkerThatCouldNotStartAtLoadIsStartedByALaterCall) {
  const uint64_t refusedBefore = vqtest::threads::refusedThreadStarts();
  void* hal = nullptr;
  {
    const vqtest::threads::ThreadStartsFail noThreads;
    hal = loadFailingAt(0);
  }
  ASSERT_NE(hal, nullptr) << dlerror();
  EXPECT_EQ(vqtest::threads::refusedThreadStarts(), refusedBefore + 1) << "the worker's start, once";
  EXPECT_TRUE(libraryThreadsBackTo(threads)) << "no worker";
  {
    SelfCalSession session(hal, options);
    {
      const vqtest::threads::ThreadStartsFail noThreads;
      EXPECT_EQ(session.selfTest(), kSoftwareFault);
    }
    EXPECT_EQ(vqtest::threads::refusedThreadStarts(), refusedBefore + 2) << "the call tried to start the worker";
    EXPECT_EQ(selfTestsAsked(), 0u);
    EXPECT_TRUE(libraryThreadsBackTo(threads));

    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE("call " + std::to_string(call) + " with threads to be had");
      int32_t result = 0;
      EXPECT_EQ(session.selfTest(&result), 0);
      EXPECT_EQ(result, kSelfTestResult);
      EXPECT_EQ(selfTestsAsked(), static_cast<size_t>(call) + 1);
    }
    // The worker started by the first call that could, and a second one when
    // the task came before it waited (the pool's growth rule).
    EXPECT_GE(libraryThreads(), threads + 1);
    EXPECT_LE(libraryThreads(), threads + 2);
  }
  unload(hal);
  EXPECT_TRUE(libraryThreadsBackTo(threads));
}

// A load that opened a calibration library registered the clean-up with the
// engine (mode 1), which stays loaded and keeps the clean-up's address in
// this library's code. An unload withdraws the registration (mode 0): the
// engine's clean-up after it calls nothing of the unloaded library, whose
// code is no longer mapped, and after a new load only that load's
// registration is called, once. While the library is loaded the engine's
// clean-up is called as registered and closes what it opened; at the
// process's end the registration stays (SelfCalTearDown).
TEST_F(LoadUnderFailure, AnUnloadWithdrawsTheCleanupRegisteredWithTheEngine) {
  ASSERT_EQ(vqsim_selfcalRunEngineCleanup(), 0) << "none registered before";
  ASSERT_EQ(vqsim_libClearCallLog(), 0);
  void* hal = loadFailingAt(0);
  ASSERT_NE(hal, nullptr) << dlerror();
  {
    SelfCalSession session(hal, options);
    EXPECT_EQ(session.selfTest(), 0);
  }
  EXPECT_EQ(cleanupRegistrationModes(), std::vector<uint64_t>{1});
  unload(hal);
  EXPECT_EQ(cleanupRegistrationModes(), (std::vector<uint64_t>{1, 0}));
  EXPECT_EQ(vqsim_selfcalRunEngineCleanup(), 0) << "nothing of the unloaded library";

  // A new load: its own registration is the only one; the clean-up called
  // while the library is loaded closes the libraries it opened, and the
  // next call opens them again and registers again.
  hal = loadFailingAt(0);
  ASSERT_NE(hal, nullptr) << dlerror();
  {
    SelfCalSession session(hal, options);
    const size_t asked = selfTestsAsked();
    EXPECT_EQ(session.selfTest(), 0);
    EXPECT_EQ(vqsim_selfcalRunEngineCleanup(), 1);
    EXPECT_EQ(session.selfTest(), 0);
    EXPECT_EQ(selfTestsAsked(), asked + 2);
  }
  ASSERT_EQ(vqsim_libClearCallLog(), 0);
  unload(hal);
  // Spent registrations are not withdrawn: only the one made after the clean-up.
  EXPECT_EQ(cleanupRegistrationModes(), std::vector<uint64_t>{0});
  EXPECT_EQ(vqsim_selfcalRunEngineCleanup(), 0);
  EXPECT_TRUE(libraryThreadsBackTo(threads));
}

// ---------------------------------------------------------------- the calibration library's references

// A calibration library stays open from its first use until the engine's
// clean-up closes it; this library holds one reference on it, the one in
// its table of opened calibration libraries, and one more for each time it
// opened the library but could not enter it in the table. Seen in a process
// of its own, where nothing else has opened the 8237 library's stand-in: the
// test opens it by path (so that the library finds it by file name) and
// drops its own reference again to see whether the library still holds one.

// Set in the child process that runs the case.
constexpr const char* kCalibrationChild = "VQ_ALLOCLOAD_CALIBRATION_CHILD";
constexpr const char* k8237Library = VQ_SELFCAL_STANDINS "/libvqtrx8237cal.so";

// Whether the file is mapped in this process.
bool mapped(const char* path) {
  void* probe = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (probe == nullptr) return false;
  dlclose(probe);
  return true;
}

// The engine's calls of that function in its call log.
size_t engineCalls(const char* function) {
  size_t count = 0;
  for (size_t i = 0; i < vqsim_libCallLogSize(); ++i) {
    char library[64] = {};
    char name[64] = {};
    if (vqsim_libCallLogEntry(i, library, sizeof library, name, sizeof name, nullptr) == 0 &&
        std::string(library) == "vqtbrtsim" && std::string(name) == function) {
      ++count;
    }
  }
  return count;
}

// In the child. First the ordinary call: the library is opened, recorded
// and kept open, and the engine's clean-up closes it. Then the first use
// again (after that clean-up) with its allocations failing one after the
// other, through the library's load:
// - failing before the load: -52000 and nothing opened;
// - failing the table entry for the library just opened: -52000; the
//   library is not asked and nothing is registered, but it stays open (the
//   load's reference, which nothing closes). The next call opens it again
//   (the same handle, one more reference), enters it, registers the
//   clean-up and asks the library; the engine's clean-up closes the entered
//   reference, and exactly one is left, the failed entry's (the test drops
//   it to go on);
// - failing after the entry was made (on the way to the engine's clean-up
//   registration): -52000, and the library stays open and recorded with
//   no clean-up registered, as described: the next call takes it from the
//   table without opening it or reaching the engine again.
TEST_F(LoadUnderFailure, CalibrationLibraryReferencesInAProcessOfItsOwn) {
  if (std::getenv(kCalibrationChild) == nullptr) GTEST_SKIP() << "runs in a process of its own";
  ASSERT_FALSE(mapped(k8237Library)) << "opened before the case";
  void* own = dlopen(k8237Library, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(own, nullptr) << dlerror();
  void* hal = loadFailingAt(0);
  ASSERT_NE(hal, nullptr) << dlerror();
  std::string options8237 = options;
  const size_t pid = options8237.find("\"pid\": \"27542\"");
  ASSERT_NE(pid, std::string::npos) << options8237;
  options8237.replace(pid, 14, "\"pid\": \"27559\"");  // 0x6BA7: libvqtrx8237cal.so
  {
    SelfCalSession session(hal, options8237);
    ASSERT_EQ(vqsim_libClearCallLog(), 0);
    int32_t result = 0;
    EXPECT_EQ(session.selfTest(&result), 0);
    EXPECT_EQ(result, kSelfTestResult);
    EXPECT_EQ(selfTestsAsked(), 1u);
    EXPECT_EQ(cleanupRegistrationModes(), std::vector<uint64_t>{1});
    dlclose(own);
    EXPECT_TRUE(mapped(k8237Library)) << "the library keeps it open";
    EXPECT_EQ(vqsim_selfcalRunEngineCleanup(), 1);
    EXPECT_FALSE(mapped(k8237Library)) << "the engine's clean-up closed it";

    bool entryFailed = false;
    bool recordedFailed = false;
    for (uint64_t n = 1; n < 100 && !recordedFailed && !HasFailure(); ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of the call failing");
      own = dlopen(k8237Library, RTLD_NOW | RTLD_GLOBAL);
      ASSERT_NE(own, nullptr) << dlerror();
      ASSERT_EQ(vqsim_libClearCallLog(), 0);
      const size_t asked = selfTestsAsked();
      alloc::failAt(n, alloc::Scope::kLibrary);
      const int32_t code = session.selfTest();
      alloc::disarm();
      ASSERT_TRUE(alloc::fired()) << "the call went through the library's load without failing after its entry";
      const std::string site = alloc::failureSite();
      EXPECT_EQ(code, kMemoryFull) << site;
      EXPECT_EQ(selfTestsAsked(), asked) << site;
      EXPECT_EQ(vqsim_selfcalRunEngineCleanup(), 0) << "nothing registered\n" << site;
      const bool engineReached = engineCalls("GetTBVersion") > 0;
      dlclose(own);
      // Failing before the load, the call opened nothing: the library is no
      // longer mapped once the test's reference is gone.
      const bool inTheLoad = mapped(k8237Library);
      if (!inTheLoad) {
        EXPECT_FALSE(engineReached) << site;
        continue;
      }
      if (!engineReached) {
        entryFailed = true;
        ASSERT_TRUE(mapped(k8237Library)) << "the library opened but not entered was closed\n" << site;
        ASSERT_EQ(vqsim_libClearCallLog(), 0);
        EXPECT_EQ(session.selfTest(), 0) << site;
        EXPECT_EQ(selfTestsAsked(), asked + 1);
        EXPECT_EQ(engineCalls("GetTBVersion"), 1u) << "opened and entered again";
        EXPECT_EQ(cleanupRegistrationModes(), std::vector<uint64_t>{1});
        EXPECT_EQ(vqsim_selfcalRunEngineCleanup(), 1);
        // The entered reference is closed; the failed entry's is the one left.
        void* left = dlopen(k8237Library, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(left, nullptr) << "the failed entry's reference was closed\n" << site;
        dlclose(left);
        dlclose(left);
        EXPECT_FALSE(mapped(k8237Library)) << "more than one reference left\n" << site;
        continue;
      }
      recordedFailed = true;
      EXPECT_TRUE(mapped(k8237Library)) << "recorded, it stays open\n" << site;
      ASSERT_EQ(vqsim_libClearCallLog(), 0);
      EXPECT_EQ(session.selfTest(), 0);
      EXPECT_EQ(selfTestsAsked(), asked + 1);
      EXPECT_EQ(engineCalls("GetTBVersion"), 0u) << "taken from the table";
      EXPECT_TRUE(cleanupRegistrationModes().empty());
    }
    if (!HasFailure()) {
      EXPECT_TRUE(entryFailed) << "no allocation of the table entry failed";
      EXPECT_TRUE(recordedFailed) << "no allocation after the table entry failed";
    }
  }
  unload(hal);
}

// The case above in its own process; a second or so.
TEST_F(LoadUnderFailure, ACalibrationLibraryIsHeldByItsTableEntryAndOnceForEachEntryThatFailed) {
  if (std::getenv(kCalibrationChild) != nullptr) GTEST_SKIP();
  vqtest::expectEndedCleanly(vqtest::runCaseInChild("LoadUnderFailure.CalibrationLibraryReferencesInAProcessOfItsOwn",
                                                    kCalibrationChild, "1"));
}

// ---------------------------------------------------------------- the routing topography

// The routing adaptor's terminal topography is built while the library
// loads, or, when memory ran out then, by the first routing session; it is
// kept at the process's end for a host's exit handler that runs after the
// library's own end, and goes at an unload after the library's end step.

// Set in the child process that runs one exit case, to the allocation of
// the load that fails ("0": none).
constexpr const char* kTopographyChild = "VQ_ALLOCLOAD_TOPOGRAPHY_CHILD";

// What a routing-adaptor host sees of the topography on a fresh session:
// each terminal's name and id, in order, and the terminal path of a route
// asked for by terminal names. A failed call's name and code instead.
std::string walkTheTopography(void* hal, const std::string& devicePath) {
  vqtest::HostStatus status;
  void* session = ENTRY(hal, vqroco_ra_vq8217hal_createSession)(devicePath.c_str(), &hostRealloc, &status);
  if (session == nullptr) return "createSession " + std::to_string(status.code());
  std::string seen;
  void* iterator = ENTRY(hal, vqroco_ra_vq8217hal_getAllTerminals)(session, &status);
  while (status.code() == 0 && iterator != nullptr &&
         !ENTRY(hal, vqroco_ra_vq8217hal_TerminalIterator_isEnd)(iterator)) {
    const char* name = ENTRY(hal, vqroco_ra_vq8217hal_TerminalIterator_getStringAttribute)(iterator, "name", &status);
    const uint32_t id = ENTRY(hal, vqroco_ra_vq8217hal_TerminalIterator_getU32Attribute)(iterator, "id", &status);
    seen += std::string(name != nullptr ? name : "<null>") + " " + std::to_string(id) + "\n";
    ENTRY(hal, vqroco_ra_vq8217hal_TerminalIterator_next)(iterator, &status);
  }
  ENTRY(hal, vqroco_ra_vq8217hal_TerminalIterator_destroy)(iterator);
  if (status.code() != 0) seen += "terminals " + std::to_string(status.code());
  char* routes = nullptr;
  ENTRY(hal, vqroco_ra_vq8217hal_calculateRoute)(session, R"([{"terminal": "DIO1", "cost": 1, "constraints": {}}])",
                                                 R"(["PXI_Trig0"])", "{}", &routes, &status);
  cJSON* parsed = cJSON_Parse(routes != nullptr ? routes : "");
  const cJSON* ticket = cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(parsed, 0), "ticket");
  const uint32_t number = cJSON_IsNumber(ticket) ? static_cast<uint32_t>(ticket->valuedouble) : 0;
  cJSON_Delete(parsed);
  std::free(routes);
  char* path = nullptr;
  ENTRY(hal, vqroco_ra_vq8217hal_getRouteTerminalPath)(session, number, &path, &status);
  seen += "route " + std::to_string(status.code()) + " " + (path != nullptr ? path : "<none>");
  std::free(path);
  ENTRY(hal, vqroco_ra_vq8217hal_destroyRoute)(session, number);
  ENTRY(hal, vqroco_ra_vq8217hal_destroySession)(session);
  return seen;
}

// The library's allocations while a routing-adaptor session is made (and
// then destroyed) on the load: a session that finds no topography built
// builds it, and allocates that much more than one that finds it. (Not the
// thread's first call into the library: its own allocations come with it.)
uint64_t sessionAllocations(void* hal, const std::string& devicePath) {
  vqtest::HostStatus status;
  alloc::failAt(UINT64_MAX, alloc::Scope::kLibrary);
  void* session = ENTRY(hal, vqroco_ra_vq8217hal_createSession)(devicePath.c_str(), &hostRealloc, &status);
  const uint64_t allocations = alloc::counted();
  alloc::disarm();
  EXPECT_EQ(status.code(), 0);
  if (session != nullptr) ENTRY(hal, vqroco_ra_vq8217hal_destroySession)(session);
  return allocations;
}

// The thread's first call into the loaded library: one refused before
// anything is made.
void firstCall(void* hal) {
  vqtest::HostStatus status;
  EXPECT_EQ(ENTRY(hal, vqroco_ra_vq8217hal_createSession)(nullptr, &hostRealloc, &status), nullptr);
  EXPECT_EQ(status.code(), -52005);
}

class TopographyUnderFailure : public LoadUnderFailure {
 protected:
  // What a session makes on a load whose topography was built: the
  // session's own allocations.
  static uint64_t ownSessionAllocations(const std::string& devicePath) {
    static const uint64_t own = [&] {
      void* hal = loadFailingAt(0);
      EXPECT_NE(hal, nullptr) << dlerror();
      if (hal == nullptr) return uint64_t{0};
      firstCall(hal);
      const uint64_t allocations = sessionAllocations(hal, devicePath);
      unload(hal);
      return allocations;
    }();
    return own;
  }

  // An allocation of the load that falls in the topography's building, the
  // same in every process: one after whose failure the first session
  // builds the topography. Its allocations run in one long stretch, a good
  // part of the load's: the load's middle is tried first, then the middles
  // of the halves left and right of it, and so on.
  static uint64_t topographyAllocation(const std::string& devicePath) {
    static const uint64_t found = [&] {
      const uint64_t own = ownSessionAllocations(devicePath);
      void* counting = loadFailingAt(UINT64_MAX);
      const uint64_t total = counting != nullptr ? alloc::counted() : 0;
      if (counting != nullptr) unload(counting);
      for (uint64_t parts = 2; parts <= 2 * total; parts *= 2) {
        for (uint64_t k = 1; k < parts; k += 2) {
          const uint64_t n = std::max<uint64_t>(1, total * k / parts);
          void* hal = loadFailingAt(n);
          if (hal == nullptr) continue;
          firstCall(hal);
          const bool leftToASession = sessionAllocations(hal, devicePath) > own;
          unload(hal);
          if (leftToASession) return n;
        }
      }
      return uint64_t{0};
    }();
    return found;
  }

  // Runs TopographyUnderFailure.<childCase> in a process of its own, with the
  // given failing allocation of its load; its exit status.
  static int runChild(const std::string& childCase, uint64_t failing) {
    return vqtest::runCaseInChild("TopographyUnderFailure." + childCase, kTopographyChild, std::to_string(failing),
                                  std::chrono::seconds(600));
  }
};

// Load, unload and load again, the topography built at load, then, with one
// of its allocations failing at load, by the first session, then at load
// again: every load serves the same terminals and routes, and every unload
// takes the topography with the library.
TEST_F(TopographyUnderFailure, EveryLoadServesTheSameTopographyAndItsUnloadTakesIt) {
  if (std::getenv(kTopographyChild) != nullptr) GTEST_SKIP();
  const uint64_t failing = topographyAllocation(devicePath);
  ASSERT_NE(failing, 0u);
  const uint64_t own = ownSessionAllocations(devicePath);
  std::string ordinary;
  for (const uint64_t n : {uint64_t{0}, failing, uint64_t{0}}) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of the load failing");
    const int64_t before = alloc::liveLibraryAllocations();
    void* hal = loadFailingAt(n);
    ASSERT_NE(hal, nullptr) << dlerror();
    EXPECT_EQ(alloc::fired(), n != 0);
    firstCall(hal);
    EXPECT_EQ(sessionAllocations(hal, devicePath) > own, n != 0) << "the first session built the topography";
    const std::string seen = walkTheTopography(hal, devicePath);
    if (ordinary.empty()) ordinary = seen;
    EXPECT_EQ(seen, ordinary);
    EXPECT_EQ(walkTheTopography(hal, devicePath), ordinary) << "a second session";
    unload(hal);
    EXPECT_TRUE(libraryThreadsBackTo(threads));
    EXPECT_EQ(alloc::liveLibraryAllocations(), before) << "left behind";
  }
  EXPECT_NE(ordinary.find("PXI_Trig0 2\n"), std::string::npos) << ordinary;
  EXPECT_NE(ordinary.find("route 0 [\"DIO1\",\"PXI_Trig0\"]"), std::string::npos) << ordinary;
}

// The topography left to the first session, whose building runs short of
// memory too: that session is refused with -52000 and nothing of it stays;
// the next session builds the topography and serves it whole.
TEST_F(TopographyUnderFailure, AFirstSessionShortOfMemoryForItIsRefusedAndTheNextBuildsIt) {
  if (std::getenv(kTopographyChild) != nullptr) GTEST_SKIP();
  const uint64_t failing = topographyAllocation(devicePath);
  ASSERT_NE(failing, 0u);
  // The session's own allocations come before the topography's.
  const uint64_t own = ownSessionAllocations(devicePath);
  std::string ordinary;
  {
    void* hal = loadFailingAt(0);
    ASSERT_NE(hal, nullptr) << dlerror();
    ordinary = walkTheTopography(hal, devicePath);
    unload(hal);
  }
  void* hal = loadFailingAt(failing);
  ASSERT_NE(hal, nullptr) << dlerror();
  ASSERT_TRUE(alloc::fired());
  const size_t loaded = libraryThreads();
  {
    // A call refused before the topography is needed: this thread's first
    // call into the library, whose own allocations are not the session's.
    vqtest::HostStatus status;
    EXPECT_EQ(ENTRY(hal, vqroco_ra_vq8217hal_createSession)(nullptr, &hostRealloc, &status), nullptr);
    EXPECT_EQ(status.code(), -52005);
  }
  // The session's own allocations fail one after the other, each refusing
  // the session, until one of the topography's does.
  bool reached = false;
  for (uint64_t n = 1; n < 200 && !reached; ++n) {
    vqtest::HostStatus status;
    alloc::failAt(n, alloc::Scope::kLibrary);
    void* session = ENTRY(hal, vqroco_ra_vq8217hal_createSession)(devicePath.c_str(), &hostRealloc, &status);
    alloc::disarm();
    EXPECT_EQ(session, nullptr) << "allocation " << n << " failing";
    if (session != nullptr) ENTRY(hal, vqroco_ra_vq8217hal_destroySession)(session);
    if (!alloc::fired() || session != nullptr) break;
    EXPECT_EQ(status.code(), kMemoryFull) << "allocation " << n << " failing";
    reached = n > own;
  }
  ASSERT_TRUE(reached);
  EXPECT_TRUE(libraryThreadsBackTo(loaded)) << "the refused sessions' readers";
  EXPECT_EQ(walkTheTopography(hal, devicePath), ordinary);
  unload(hal);
}

// Run in a child process: an exit handler registered before the load runs
// after the library's end and opens and walks a routing session there, with
// the topography built at load (failing 0), built by the handler's own
// session (one of its allocations failing at load), or built by a session
// before the end ("Late"). It sees what a session saw in an earlier load,
// and no memory is used after it was freed (the sanitized run).
std::string gExpectedTopography;
void* gTopographyLoad = nullptr;
std::string gTopographyDevice;
void walkTheTopographyAtExit() {
  if (walkTheTopography(gTopographyLoad, gTopographyDevice) != gExpectedTopography) _exit(40);
}
void walkAfterTheLibrarysEnd(const std::string& devicePath, bool before) {
  const uint64_t failing = std::strtoull(std::getenv(kTopographyChild), nullptr, 10);
  {
    void* hal = loadFailingAt(0);
    if (hal == nullptr) _exit(41);
    gExpectedTopography = walkTheTopography(hal, devicePath);
    unload(hal);
    if (gExpectedTopography.find("route 0 [\"DIO1\",\"PXI_Trig0\"]") == std::string::npos) _exit(47);
  }
  gTopographyDevice = devicePath;
  if (std::atexit(&walkTheTopographyAtExit) != 0) _exit(42);
  gTopographyLoad = loadFailingAt(failing);  // never closed
  if (gTopographyLoad == nullptr) _exit(43);
  if (alloc::fired() != (failing != 0)) _exit(44);
  if (before && walkTheTopography(gTopographyLoad, devicePath) != gExpectedTopography) _exit(45);
  std::exit(::testing::Test::HasFailure() ? 46 : 0);
}
TEST_F(TopographyUnderFailure, WalksAfterTheLibrarysEnd) {
  if (std::getenv(kTopographyChild) == nullptr) GTEST_SKIP() << "runs in a process of its own";
  walkAfterTheLibrarysEnd(devicePath, false);
}
TEST_F(TopographyUnderFailure, WalksAfterTheLibrarysEndLate) {
  if (std::getenv(kTopographyChild) == nullptr) GTEST_SKIP() << "runs in a process of its own";
  walkAfterTheLibrarysEnd(devicePath, true);
}

TEST_F(TopographyUnderFailure, AnExitHandlerAfterTheLibrarysEndWalksTheTopographyWhereverItWasBuilt) {
  if (std::getenv(kTopographyChild) != nullptr) GTEST_SKIP();
  const uint64_t failing = topographyAllocation(devicePath);
  ASSERT_NE(failing, 0u);
  EXPECT_EQ(runChild("WalksAfterTheLibrarysEnd", 0), 0) << "built at load";
  EXPECT_EQ(runChild("WalksAfterTheLibrarysEnd", failing), 0) << "built after the library's end";
  EXPECT_EQ(runChild("WalksAfterTheLibrarysEndLate", failing), 0) << "built by a session after the load";
}

}  // namespace
