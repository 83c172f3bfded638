// The library's start-up and shut-down as a host sees them: loaded and
// unloaded with dlopen/dlclose again and again, unloaded while device
// sessions, the FPGA-device plug-in, routing contexts and plug-in sessions
// are left open, and a process that ends with sessions still open. No thread
// the library started may survive its unload, and what the library closes
// itself (the VISA plug-in's sessions) is closed; device sessions a host
// never closed stay as they are, and at the process's end a host's exit
// handler, also one that runs after the library's own end, is still served
// on them. The exit must end (a deadlock fails the test) with a clean status
// (the sanitizers' leak check reports through it).
#include <dirent.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/lifecycle/ExitChild.h"
#include "tests/support/HalLibraryPath.h"
#include "tests/support/HostStatus.h"
#include "vq8217hal_device.h"
#include "vq8217hal_fpx.h"
#include "vq8217hal_krelsync.h"
#include "vq8217hal_loconfig.h"
#include "vq8217hal_rfplat.h"
#include "vq8217hal_routingadaptor.h"
#include "vq8217hal_trig.h"
#include "vq8217hal_visa.h"
#include "vqfpgasim.h"
#include "vqsim.h"
#include "vqsim_krelsync.h"
#include "vqsim_lib.h"
#include "vqsim_pci.h"
#include "vqsim_routing.h"

namespace {

constexpr const char* kChildVariable = vqtest::kExitChildVariable;

size_t threadCount() {
  size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
  }
  return count;
}

// The stand-ins the library loads by name, loaded by path first (they stay).
void loadStandIns() {
  static const bool loaded = dlopen(VQ_ROCO_LIBRARY, RTLD_NOW | RTLD_GLOBAL) != nullptr &&
                             dlopen(VQ_GENR_LIBRARY, RTLD_NOW | RTLD_GLOBAL) != nullptr;
  ASSERT_TRUE(loaded) << dlerror();
}

// Sessions open in the generator driver's stand-in (the 8257 LO's).
size_t generatorDriverSessions() {
  void* genr = dlopen(VQ_GENR_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  auto* count = genr != nullptr ? reinterpret_cast<size_t (*)()>(dlsym(genr, "vqgenrsim_openSessionCount")) : nullptr;
  const size_t sessions = count != nullptr ? count() : SIZE_MAX;
  if (genr != nullptr) dlclose(genr);
  return sessions;
}

// The generator driver stand-in's call log lines that start with the text.
size_t generatorDriverCalls(const std::string& start) {
  void* genr = dlopen(VQ_GENR_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (genr == nullptr) return SIZE_MAX;
  auto* size = reinterpret_cast<size_t (*)()>(dlsym(genr, "vqgenrsim_callLogSize"));
  auto* entry = reinterpret_cast<int32_t (*)(size_t, char*, size_t, size_t*)>(dlsym(genr, "vqgenrsim_callLogEntry"));
  size_t found = SIZE_MAX;
  if (size != nullptr && entry != nullptr) {
    found = 0;
    for (size_t i = 0; i < size(); ++i) {
      char line[256] = {};
      if (entry(i, line, sizeof line, nullptr) == 0 && std::string(line).rfind(start, 0) == 0) ++found;
    }
  }
  dlclose(genr);
  return found;
}

// One load of the library, its exports reached by name.
class Loaded {
 public:
  Loaded() : handle_(dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Loaded() { unload(); }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;

  bool ok() const { return handle_ != nullptr; }
  void* raw() const { return handle_; }
  template <class Function>
  Function* entry(const char* name) const {
    void* address = dlsym(handle_, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Function*>(address);
  }
  void unload() {
    if (handle_ != nullptr) {
      EXPECT_EQ(dlclose(handle_), 0) << dlerror();
      handle_ = nullptr;
    }
  }

 private:
  void* handle_;
};
#define ENTRY(loaded, name) (*(loaded).entry<decltype(name)>(#name))

std::string sessionOptions() {
  char members[2048] = {};
  char name[64] = {};
  char path[512] = {};
  EXPECT_EQ(vqsim_defaultDevice(name, sizeof name, path, sizeof path), 0);
  EXPECT_EQ(vqsim_sessionOptions(name, "uid-1", members, sizeof members), 0);
  return std::string("{") + members + "}";
}

void* hostRealloc(void* current, uint64_t size) { return std::realloc(current, size); }

// Requests of that code whose input starts with that 64-bit word in the
// simulated driver's log.
size_t loggedRequests(uint32_t code, uint64_t first) {
  size_t found = 0;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    uint32_t logged = 0;
    uint64_t word = 0;
    size_t inSize = 0;
    size_t outSize = 0;
    if (vqsim_requestLogEntry(i, &logged, &word, sizeof word, &inSize, &outSize) == 0 && logged == code &&
        word == first)
      ++found;
  }
  return found;
}

// Uses every part of the library that keeps something for its life or
// starts a thread, and leaves all of it open: device sessions on every
// subsystem text with their contexts built, the FPGA-device plug-in, a VISA
// plug-in session and a routing-adaptor session (its notification thread).
void useAndLeaveOpen(const Loaded& hal) {
  const std::string options = sessionOptions();
  for (const char* subsystem : {"ai/0", "ao/0", "none"}) {
    void* device = nullptr;
    ASSERT_EQ(ENTRY(hal, device_open)(options.c_str(), subsystem, &device), 0) << subsystem;
    for (uint32_t id = 0; id <= 35; ++id) {
      void* object = nullptr;
      ENTRY(hal, device_getContext)(device, id, 0, &object);  // whatever each answers; built ones stay
    }
  }
  // A session with the 8257 LO: its generator-driver session is in the
  // companion-LO map.
  std::string withLO = options;
  withLO.insert(withLO.size() - 1, ", \"lo\": {\"resourceName\": \"vqlo57\", \"pid\": \"27457\"}");
  void* device = nullptr;
  ASSERT_EQ(ENTRY(hal, device_open)(withLO.c_str(), "ai/0", &device), 0);
  void* lo = nullptr;
  ASSERT_EQ(ENTRY(hal, device_getContext)(device, 1, 0, &lo), 0);
  ASSERT_NE(lo, nullptr);
  // The FPGA-device plug-in (its observer and alias threads) needs the alias folder.
  std::filesystem::create_directories(std::string(vqsim_rootDir()) + "/var/local/veltrac/TRX/VQ-8217/fpx");
  ASSERT_EQ(ENTRY(hal, vqfpx_initializePlugin)(), 0);  // never finalized
  // A VISA plug-in session, never closed: the plug-in's tear-down closes it.
  ASSERT_EQ(ENTRY(hal, PpiInitializePlugin)(), VQPPI_SUCCESS);
  vqPpiHandle visa = nullptr;
  ASSERT_EQ(ENTRY(hal, PpiOpen)(0, VQSIM_DEFAULT_PCI_BUS, 0, 0, &visa), VQPPI_SUCCESS);
  // A routing-adaptor session, never destroyed: its thread must not outlive the library.
  char name[64] = {};
  char path[512] = {};
  ASSERT_EQ(vqsim_defaultDevice(name, sizeof name, path, sizeof path), 0);
  vqtest::HostStatus status;
  EXPECT_NE(ENTRY(hal, vqroco_ra_vq8217hal_createSession)(path, &hostRealloc, &status), nullptr);
  EXPECT_EQ(status.code(), 0);
}

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    loadStandIns();
    ASSERT_EQ(vqsim_reset(), 0);
    ASSERT_EQ(vqfpgasim_reset(), 0);
    files = vqsim_openFileCount();
    // A thread started and joined first: a sanitizer runtime starts its own
    // helper thread with the process's first thread, which is not the library's.
    std::thread([] {}).join();
    threads = threadCount();
  }
  size_t files = 0;
  size_t threads = 0;
};

TEST_F(Lifecycle, LoadAndUnloadAgainAndAgainLeavesNothingBehind) {
  char name[64] = {};
  char path[512] = {};
  ASSERT_EQ(vqsim_defaultDevice(name, sizeof name, path, sizeof path), 0);
  for (int round = 0; round < 4; ++round) {
    {
      Loaded hal;
      ASSERT_TRUE(hal.ok()) << dlerror();
      // What a look-up builds goes with the library (the sanitized run's leak
      // check sees anything left).
      if (round % 2 == 1) {
        void* platform = nullptr;
        ASSERT_EQ(ENTRY(hal, rfplat_open)(path, nullptr, &platform), 0);
        double celsius = 0.0;
        EXPECT_EQ(ENTRY(hal, rfplat_getTemperature)(platform, "fpga", 0, &celsius), 0);
        ENTRY(hal, rfplat_close)(platform);
      }
      hal.unload();
    }
    // Really gone (nothing pins it in the process), and nothing it started is left.
    void* still = dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "round " << round << ": the library stays loaded after its last dlclose";
    if (still != nullptr) dlclose(still);
    // Joined threads can stay listed for a moment while the kernel ends them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (threadCount() != threads && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(threadCount(), threads) << "round " << round;
    EXPECT_EQ(vqsim_openFileCount(), files) << "round " << round;
    EXPECT_EQ(vqfpgasim_openSessionCount(), 0u) << "round " << round;
    // Nothing of the library runs at a fork any more.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": fork after the unload";
  }
}

// Unloaded while a host left everything open. Each round runs in a child
// process: the device sessions left open stay (with their memory) after the
// unload, and may hold the device against a later open.
TEST_F(Lifecycle, AnUnloadWithEverythingLeftOpenStopsEveryThreadAndKeepsDeviceSessions) {
  for (int round = 0; round < 2; ++round) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      std::thread([] {}).join();
      const size_t childThreads = threadCount();
      int failed = 0;
      size_t fpgaSessions = 0;
      {
        Loaded hal;
        if (!hal.ok()) _exit(1);
        useAndLeaveOpen(hal);
        if (::testing::Test::HasFailure()) failed |= 2;
        fpgaSessions = vqfpgasim_openSessionCount();
        if (generatorDriverSessions() != 1) _exit(251);
        hal.unload();
      }
      if (dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_NOLOAD) != nullptr) failed |= 4;
      // No thread of the library runs: the routing adaptor's and the plug-in's have stopped.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (threadCount() != childThreads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (threadCount() != childThreads) failed |= 8;
      // The routing-adaptor session was let go of the way its destruction
      // goes: its demotion notification (cookie 0x80000000) unregistered.
      if (loggedRequests(0xFF01, 0x80000000u) != 1) failed |= 128;
      // The VISA plug-in's session was closed by the plug-in's tear-down.
      char name[64] = {};
      char path[512] = {};
      uint32_t visaSessions = 1;
      if (vqsim_defaultDevice(name, sizeof name, path, sizeof path) != 0 ||
          vqsim_pciSessionCount(name, &visaSessions) != 0 || visaSessions != 0)
        failed |= 16;
      // The device sessions the host never closed are still open: their FPGA
      // sessions and device files with them.
      if (fpgaSessions == 0 || vqfpgasim_openSessionCount() != fpgaSessions) failed |= 32;
      if (vqsim_openFileCount() <= files) failed |= 64;
      // The companion-LO map went with the library, and with it the 8257
      // LO's generator-driver session.
      if (generatorDriverSessions() != 0) _exit(252);
      _exit(failed);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
  }
}

TEST_F(Lifecycle, ALoadWithoutCallsOpensNoDeviceFile) {
  Loaded hal;
  ASSERT_TRUE(hal.ok()) << dlerror();
  EXPECT_EQ(vqsim_openFileCount(), files);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
}

// Run in a child process (this executable, started again with the variable
// set): uses the library, leaves everything open and ends the process.
TEST(LifecycleExitChild, EndsWithEverythingOpen) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  loadStandIns();
  static Loaded& hal = *new Loaded;  // never closed: loaded until the process ends
  ASSERT_TRUE(hal.ok()) << dlerror();
  useAndLeaveOpen(hal);
  std::exit(::testing::Test::HasFailure() ? 3 : 0);
}

// Threads that still call the library while the process ends (started by the
// child case below): each counts its calls, those served with the ID and any
// other answer, and waits between two calls while told to.
struct Caller {
  std::thread thread;
  std::atomic<long> calls{0};
  std::atomic<long> served{0};
  std::atomic<long> failed{0};
  std::atomic<bool> waiting{false};
};
Caller gCallers[3];
std::atomic<bool> gWait{false};
std::atomic<bool> gStopCalling{false};
int32_t gTriggerID = 0;

// Runs at exit after the library's own end (registered before the load):
// lets every caller call again on the session the host left open, which is
// served as before, then stops them.
void stopCallersAtExit() {
  long servedBefore[std::size(gCallers)] = {};
  for (size_t i = 0; i < std::size(gCallers); ++i) servedBefore[i] = gCallers[i].served.load();
  gWait = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (size_t i = 0; i < std::size(gCallers); ++i) {
    while (gCallers[i].served.load() < servedBefore[i] + 100 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  }
  gStopCalling = true;
  for (Caller& caller : gCallers) caller.thread.join();
  for (size_t i = 0; i < std::size(gCallers); ++i) {
    if (gCallers[i].served.load() < servedBefore[i] + 100) _exit(5);
    if (gCallers[i].failed.load() != 0) _exit(6);
  }
}

// Run in a child process: three threads call trig_getTriggerID, and are
// between two calls when the process ends with the device session open.
TEST(LifecycleExitChild, EndsWhileOtherThreadsCall) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  loadStandIns();
  ASSERT_EQ(std::atexit(&stopCallersAtExit), 0);
  static Loaded& hal = *new Loaded;  // never closed: loaded until the process ends
  ASSERT_TRUE(hal.ok()) << dlerror();
  const std::string options = sessionOptions();
  void* device = nullptr;
  ASSERT_EQ(ENTRY(hal, device_open)(options.c_str(), "ai/0", &device), 0);
  void* object = nullptr;
  ASSERT_EQ(ENTRY(hal, device_getContext)(device, 10, 0, &object), 0);
  void* trig = nullptr;
  ASSERT_EQ(ENTRY(hal, trig_open)(nullptr, object, &trig), 0);
  auto* getTriggerID = &ENTRY(hal, trig_getTriggerID);
  ASSERT_EQ(getTriggerID(trig, "ai/0/StartTrigger", &gTriggerID), 0);
  for (Caller& caller : gCallers) {
    caller.thread = std::thread([&caller, trig, getTriggerID] {
      while (!gStopCalling.load()) {
        while (gWait.load()) {
          caller.waiting = true;
          std::this_thread::yield();
        }
        caller.waiting = false;
        int32_t id = 0;
        const int32_t code = getTriggerID(trig, "ai/0/StartTrigger", &id);
        if (code == 0 && id == gTriggerID) {
          ++caller.served;
        } else {
          ++caller.failed;
        }
        ++caller.calls;
      }
    });
  }
  for (Caller& caller : gCallers) {
    while (caller.calls.load() == 0) std::this_thread::yield();
  }
  gWait = true;
  for (Caller& caller : gCallers) {
    while (!caller.waiting.load()) std::this_thread::yield();
  }
  std::exit(::testing::Test::HasFailure() ? 3 : 0);
}

// What an exit handler of the child cases below found: a failure ends the
// child with that exit code.
struct AtExit {
  void* trig = nullptr;
  int32_t (*getTriggerID)(void*, const char*, int32_t*) = nullptr;
  int32_t expectedID = 0;
  void* sync = nullptr;
  int32_t (*readMeasurement)(void*, uint32_t, double, double*) = nullptr;
  bool measuredFirst = false;
  int32_t expectedCode = 0;
  int32_t (*configureKrel)(void*, uint32_t, uint32_t) = nullptr;
};
AtExit gAtExit;

// A handler that runs before the library's end (registered after the
// handle was opened): the handle answers as it did before.
void callTrigAtExit() {
  int32_t id = -1;
  const int32_t code = gAtExit.getTriggerID(gAtExit.trig, "ai/0/StartTrigger", &id);
  if (code != 0) _exit(6);
  if (id != gAtExit.expectedID) _exit(7);
}

// Run in a child process: an exit handler registered after the trigger
// handle was opened calls through it while the process ends.
TEST(LifecycleExitChild, CallsFromAnExitHandlerRegisteredAfterTheOpen) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  loadStandIns();
  static Loaded& hal = *new Loaded;  // never closed: loaded until the process ends
  ASSERT_TRUE(hal.ok()) << dlerror();
  const std::string options = sessionOptions();
  void* device = nullptr;
  ASSERT_EQ(ENTRY(hal, device_open)(options.c_str(), "ai/0", &device), 0);
  void* object = nullptr;
  ASSERT_EQ(ENTRY(hal, device_getContext)(device, 10, 0, &object), 0);
  ASSERT_EQ(ENTRY(hal, trig_open)(nullptr, object, &gAtExit.trig), 0);
  gAtExit.getTriggerID = &ENTRY(hal, trig_getTriggerID);
  ASSERT_EQ(gAtExit.getTriggerID(gAtExit.trig, "ai/0/StartTrigger", &gAtExit.expectedID), 0);
  ASSERT_EQ(std::atexit(&callTrigAtExit), 0);
  std::exit(::testing::Test::HasFailure() ? 3 : 0);
}

// A host's exit handler registered once the library is loaded (before the
// first open), or before the load: it runs before the library's end in the
// first case and after it in the second. In both, its call on the session
// that the host never closed is served with the ID given before, and its
// close closes the session with its device file and FPGA session; the
// handle is refused after that. The handler that runs after the library's
// end then unloads the library. A VISA plug-in session left open is released
// by the plug-in's tear-down, which comes first in both cases (the plug-in
// was first used after the handler was registered): the handler finds the
// session unknown.
enum class RegisteredAtExit { kBeforeTheLoad, kAfterTheLoadBeforeTheFirstOpen };

struct SessionAtExit {
  void* device = nullptr;
  void (*closeDevice)(void*) = nullptr;
  void (*closeTrig)(void*) = nullptr;
  size_t filesBeforeTheOpen = 0;
  void* unloadAfterwards = nullptr;  // the library, when the handler unloads it
  // A VISA plug-in session left open, whose release is part of the
  // library's end.
  vqPpiHandle visa = nullptr;
  int32_t (*visaAttribute)(vqPpiHandle, uint32_t, void*) = nullptr;
};
SessionAtExit gSession;

void callAndCloseAtExit() {
  // The plug-in's state was first used after this handler was registered:
  // its tear-down came first and released the VISA session, as described.
  // The session is no longer known.
  uint16_t vendor = 0;
  if (gSession.visaAttribute(gSession.visa, VQPPI_ATTR_VENDOR_ID, &vendor) != VQPPI_ERROR_INVALID_OBJECT) _exit(38);
  int32_t id = -1;
  if (gAtExit.getTriggerID(gAtExit.trig, "ai/0/StartTrigger", &id) != 0) _exit(30);
  if (id != gAtExit.expectedID) _exit(31);
  if (vqsim_openFileCount() <= gSession.filesBeforeTheOpen) _exit(32);  // open until the close
  if (vqfpgasim_openSessionCount() == 0) _exit(33);
  gSession.closeTrig(gAtExit.trig);
  gSession.closeDevice(gSession.device);
  if (vqsim_openFileCount() != gSession.filesBeforeTheOpen) _exit(34);  // the session closed
  if (vqfpgasim_openSessionCount() != 0) _exit(35);
  if (gAtExit.getTriggerID(gAtExit.trig, "ai/0/StartTrigger", &id) != -52005) _exit(36);
  // An unload after the library's end leaves what it kept for such handlers
  // in place to the process's end (the sanitized run's leak check sees it).
  if (gSession.unloadAfterwards != nullptr && dlclose(gSession.unloadAfterwards) != 0) _exit(37);
}

void callAndCloseAndExit(RegisteredAtExit registered) {
  loadStandIns();
  if (registered == RegisteredAtExit::kBeforeTheLoad) {
    ASSERT_EQ(std::atexit(&callAndCloseAtExit), 0);
  }
  static Loaded& hal = *new Loaded;  // never closed: loaded until the process ends
  ASSERT_TRUE(hal.ok()) << dlerror();
  if (registered == RegisteredAtExit::kAfterTheLoadBeforeTheFirstOpen) {
    ASSERT_EQ(std::atexit(&callAndCloseAtExit), 0);
  }
  gSession.closeDevice = &ENTRY(hal, device_close);
  gSession.closeTrig = &ENTRY(hal, trig_close);
  gSession.filesBeforeTheOpen = vqsim_openFileCount();
  ASSERT_EQ(ENTRY(hal, PpiInitializePlugin)(), VQPPI_SUCCESS);
  ASSERT_EQ(ENTRY(hal, PpiOpen)(0, VQSIM_DEFAULT_PCI_BUS, 0, 0, &gSession.visa), VQPPI_SUCCESS);
  gSession.visaAttribute = &ENTRY(hal, PpiGetDeviceAttribute);
  uint16_t vendor = 0;
  ASSERT_EQ(gSession.visaAttribute(gSession.visa, VQPPI_ATTR_VENDOR_ID, &vendor), VQPPI_SUCCESS);
  const std::string options = sessionOptions();
  ASSERT_EQ(ENTRY(hal, device_open)(options.c_str(), "ai/0", &gSession.device), 0);
  void* object = nullptr;
  ASSERT_EQ(ENTRY(hal, device_getContext)(gSession.device, 10, 0, &object), 0);
  ASSERT_EQ(ENTRY(hal, trig_open)(nullptr, object, &gAtExit.trig), 0);
  gAtExit.getTriggerID = &ENTRY(hal, trig_getTriggerID);
  ASSERT_EQ(gAtExit.getTriggerID(gAtExit.trig, "ai/0/StartTrigger", &gAtExit.expectedID), 0);
  ASSERT_GT(vqsim_openFileCount(), gSession.filesBeforeTheOpen);
  if (registered == RegisteredAtExit::kBeforeTheLoad) gSession.unloadAfterwards = hal.raw();
  std::exit(::testing::Test::HasFailure() ? 3 : 0);
}

TEST(LifecycleExitChild, CallsAndClosesFromAnExitHandlerRegisteredAfterTheLoadBeforeTheFirstOpen) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  callAndCloseAndExit(RegisteredAtExit::kAfterTheLoadBeforeTheFirstOpen);
}
TEST(LifecycleExitChild, CallsAndClosesFromAnExitHandlerRegisteredBeforeTheLoad) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  callAndCloseAndExit(RegisteredAtExit::kBeforeTheLoad);
}

// A device session with the 8257 LO module that a host never closed, its LO
// configuration handle open, and a host's exit handler. Where the handler
// runs after the library's end (registered before the load), that end has
// closed the module's generator-driver session with the companion-LO map's
// entries: an LO call that would reach it is refused (-52005), the close of
// the device session still closes the rest of it (device files, FPGA
// session) and closes the driver session no second time. Where the handler
// runs before the library's end (registered after the open), the LO call is
// served and the close closes the driver session, as at any other time.
struct LOSessionAtExit {
  void* device = nullptr;
  void* lo = nullptr;
  decltype(&LOConfigV1_setSynthConfiguration) setSynth = nullptr;
  void (*closeLO)(void*) = nullptr;
  void (*closeDevice)(void*) = nullptr;
  size_t filesBeforeTheOpen = 0;
  bool afterTheLibrarysEnd = false;
};
LOSessionAtExit gLOSession;

void useAndCloseTheLOSessionAtExit() {
  LOSessionAtExit& at = gLOSession;
  LOSynthConfiguration synth{};
  synth.floatSetting2 = 2.5e9;
  const int32_t code = at.setSynth(at.lo, 9, &synth, nullptr, 0);  // synthesizer 9 is the module's
  if (at.afterTheLibrarysEnd) {
    if (generatorDriverSessions() != 0) _exit(50);  // closed by the library's end
    if (generatorDriverCalls("close s1") != 1) _exit(51);
    if (code != -52005) _exit(52);
    if (generatorDriverCalls("SetAttributeViReal64 s1 1250001") != 0) _exit(53);
  } else {
    if (generatorDriverSessions() != 1) _exit(54);
    if (generatorDriverCalls("close s1") != 0) _exit(55);
    if (code != 0) _exit(56);
    if (generatorDriverCalls("SetAttributeViReal64 s1 1250001") != 1) _exit(57);
  }
  if (vqfpgasim_openSessionCount() == 0 || vqsim_openFileCount() <= at.filesBeforeTheOpen) _exit(58);
  at.closeLO(at.lo);
  at.closeDevice(at.device);
  if (generatorDriverSessions() != 0) _exit(59);
  if (generatorDriverCalls("close s1") != 1) _exit(60);  // once, whoever closed it
  if (vqsim_openFileCount() != at.filesBeforeTheOpen) _exit(61);
  if (vqfpgasim_openSessionCount() != 0) _exit(62);
  if (at.setSynth(at.lo, 9, &synth, nullptr, 0) != -52005) _exit(63);  // the handle went with its session
}

void endWithAnLOSessionOpen(bool handlerAfterTheLibrarysEnd) {
  loadStandIns();
  gLOSession.afterTheLibrarysEnd = handlerAfterTheLibrarysEnd;
  if (handlerAfterTheLibrarysEnd) {
    ASSERT_EQ(std::atexit(&useAndCloseTheLOSessionAtExit), 0);
  }
  static Loaded& hal = *new Loaded;  // never closed: loaded until the process ends
  ASSERT_TRUE(hal.ok()) << dlerror();
  gLOSession.setSynth = &ENTRY(hal, LOConfigV1_setSynthConfiguration);
  gLOSession.closeLO = &ENTRY(hal, LOConfigV1_close);
  gLOSession.closeDevice = &ENTRY(hal, device_close);
  gLOSession.filesBeforeTheOpen = vqsim_openFileCount();
  std::string options = sessionOptions();
  options.insert(options.size() - 1, ", \"lo\": {\"resourceName\": \"vqlo57\", \"pid\": \"27457\"}");
  ASSERT_EQ(ENTRY(hal, device_open)(options.c_str(), "ai/0", &gLOSession.device), 0);
  void* object = nullptr;
  ASSERT_EQ(ENTRY(hal, device_getContext)(gLOSession.device, DEVICE_CONTEXT_LO_CONFIG, 0, &object), 0);
  ASSERT_EQ(ENTRY(hal, LOConfigV1_open)(nullptr, object, &gLOSession.lo), 0);
  ASSERT_EQ(generatorDriverSessions(), 1u);
  if (!handlerAfterTheLibrarysEnd) {
    ASSERT_EQ(std::atexit(&useAndCloseTheLOSessionAtExit), 0);
  }
  std::exit(::testing::Test::HasFailure() ? 3 : 0);
}

TEST(LifecycleExitChild, UsesAndClosesAn8257LOSessionFromAnExitHandlerAfterTheLibrarysEnd) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  endWithAnLOSessionOpen(true);
}
TEST(LifecycleExitChild, UsesAndClosesAn8257LOSessionFromAnExitHandlerBeforeTheLibrarysEnd) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  endWithAnLOSessionOpen(false);
}

// A sensor look-up from an exit handler registered once the library is
// loaded, before the first look-up built the sensor-name table: the table
// is still there, and the answer is the one given before the end.
struct TemperatureAtExit {
  void* platform = nullptr;
  int32_t (*getTemperature)(void*, const char*, int32_t, double*) = nullptr;
  int32_t expectedCode = 0;
  double expected = 0.0;
};
TemperatureAtExit gTemperature;

void readTemperatureAtExit() {
  double celsius = -1.0;
  if (gTemperature.getTemperature(gTemperature.platform, "fpga", 0, &celsius) != gTemperature.expectedCode) _exit(40);
  if (celsius != gTemperature.expected) _exit(41);
}

TEST(LifecycleExitChild, ReadsATemperatureFromAnExitHandlerRegisteredBeforeTheFirstLookUp) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  loadStandIns();
  static Loaded& hal = *new Loaded;  // never closed: loaded until the process ends
  ASSERT_TRUE(hal.ok()) << dlerror();
  ASSERT_EQ(std::atexit(&readTemperatureAtExit), 0);
  char name[64] = {};
  char path[512] = {};
  ASSERT_EQ(vqsim_defaultDevice(name, sizeof name, path, sizeof path), 0);
  ASSERT_EQ(ENTRY(hal, rfplat_open)(path, nullptr, &gTemperature.platform), 0);
  gTemperature.getTemperature = &ENTRY(hal, rfplat_getTemperature);
  gTemperature.expectedCode = gTemperature.getTemperature(gTemperature.platform, "fpga", 0, &gTemperature.expected);
  ASSERT_EQ(gTemperature.expectedCode, 0);
  std::exit(::testing::Test::HasFailure() ? 3 : 0);
}

// Measurements through the analysis library, whose proxy is built on the
// first one and whose tear-down unloads that library: a measurement from an
// exit handler that runs after that tear-down would call into code no longer
// mapped. The handler is registered at one of these points.
enum class MeasuredAtExit { kBeforeTheLoad, kBeforeTheFirstOpen, kBeforeTheFirstMeasurement, kAfterTheFirstMeasurement };

// The analysis library answers as scripted (its stand-in's own analysis
// would keep memory that its unloading leaves behind).
void scriptAnalysis() { (void)vqsim_libScriptResult("VQ_AAL", "SingleToneInfo", 0, -20001); }

// Once the analysis library is gone, a measurement finds its entry missing
// (0xBFFA0009), as with a library that is not there; before, the same answer
// as before the end. Another call on the same handle is served either way,
// also from a handler that runs after the library's end.
void measureAtExit() {
  scriptAnalysis();
  double skew = 0.0;
  const int32_t code = gAtExit.readMeasurement(gAtExit.sync, 0, 1.0e-7, &skew);
  if (gAtExit.measuredFirst) {
    if (code != gAtExit.expectedCode) _exit(8);
  } else if (code != -1074135031) {
    _exit(9);
  }
  if (gAtExit.configureKrel != nullptr && gAtExit.configureKrel(gAtExit.sync, 1, 1) != 0) _exit(10);
}

void measureAndExit(MeasuredAtExit registered) {
  loadStandIns();
  if (registered == MeasuredAtExit::kBeforeTheLoad) {
    ASSERT_EQ(std::atexit(&measureAtExit), 0);
  }
  static Loaded& hal = *new Loaded;  // never closed: loaded until the process ends
  ASSERT_TRUE(hal.ok()) << dlerror();
  if (registered == MeasuredAtExit::kBeforeTheFirstOpen) {
    ASSERT_EQ(std::atexit(&measureAtExit), 0);
  }
  char name[64] = {};
  char path[512] = {};
  ASSERT_EQ(vqsim_defaultDevice(name, sizeof name, path, sizeof path), 0);
  ASSERT_EQ(vqsim_krelsyncSetKind(name, 1), 0);
  const std::string options = sessionOptions();
  void* device = nullptr;
  ASSERT_EQ(ENTRY(hal, device_open)(options.c_str(), "ai/0", &device), 0);
  void* object = nullptr;
  ASSERT_EQ(ENTRY(hal, device_getContext)(device, 19, 0, &object), 0);
  ASSERT_EQ(ENTRY(hal, krelsync_open)(nullptr, object, &gAtExit.sync), 0);
  ASSERT_EQ(ENTRY(hal, krelsync_configureKrel)(gAtExit.sync, 1, 1), 0);
  if (registered == MeasuredAtExit::kBeforeTheFirstMeasurement) {
    ASSERT_EQ(std::atexit(&measureAtExit), 0);
  }
  gAtExit.configureKrel = &ENTRY(hal, krelsync_configureKrel);
  // A pulse train with a long run: the analysis library is asked.
  std::vector<int32_t> samples(2000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 50) % 2 == 0 ? 1000 : -1000;
  samples.insert(samples.end(), 100, samples.back());
  samples.push_back(-samples.back());
  ASSERT_EQ(vqsim_krelsyncSetInjection(name, samples.data(), samples.size(), 0, 0), 0);
  gAtExit.readMeasurement = &ENTRY(hal, krelsync_readKrelMeasurement);
  const size_t calls = vqsim_libCallLogSize();
  scriptAnalysis();
  double skew = 0.0;
  gAtExit.expectedCode = gAtExit.readMeasurement(gAtExit.sync, 0, 1.0e-7, &skew);
  ASSERT_EQ(gAtExit.expectedCode, -1074134954);
  ASSERT_GT(vqsim_libCallLogSize(), calls) << "the analysis library was not asked";
  if (registered == MeasuredAtExit::kAfterTheFirstMeasurement) {
    gAtExit.measuredFirst = true;
    ASSERT_EQ(std::atexit(&measureAtExit), 0);
  }
  std::exit(::testing::Test::HasFailure() ? 3 : 0);
}

// Run in child processes: an exit handler, registered at each point, measures.
TEST(LifecycleExitChild, MeasuresFromAnExitHandlerRegisteredBeforeTheLoad) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  measureAndExit(MeasuredAtExit::kBeforeTheLoad);
}
TEST(LifecycleExitChild, MeasuresFromAnExitHandlerRegisteredBeforeTheFirstOpen) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  measureAndExit(MeasuredAtExit::kBeforeTheFirstOpen);
}
TEST(LifecycleExitChild, MeasuresFromAnExitHandlerRegisteredBeforeTheFirstMeasurement) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  measureAndExit(MeasuredAtExit::kBeforeTheFirstMeasurement);
}
TEST(LifecycleExitChild, MeasuresFromAnExitHandlerRegisteredAfterTheFirstMeasurement) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  measureAndExit(MeasuredAtExit::kAfterTheFirstMeasurement);
}

// A routing-adaptor session and the demotions its host was told of.
struct RoutingAtExit {
  void (*destroy)(void*) = nullptr;
  void* session = nullptr;
  std::string devicePath;
  std::atomic<int> demotions{0};
  std::atomic<int32_t> reason{0};
  bool destroyOnDemotion = false;
  static void on(void* context, int32_t reason, vq8217hal_Status*) {
    auto* self = static_cast<RoutingAtExit*>(context);
    self->reason = reason;
    ++self->demotions;
    // As a host may: its session goes from within the demotion.
    if (self->destroyOnDemotion) self->destroy(self->session);
  }
};
RoutingAtExit gRouting;

// Creates the routing-adaptor session of routing (gRouting unless said),
// with its demotion function.
void createRoutingSession(const Loaded& hal, RoutingAtExit& routing = gRouting) {
  char name[64] = {};
  char path[512] = {};
  ASSERT_EQ(vqsim_defaultDevice(name, sizeof name, path, sizeof path), 0);
  routing.devicePath = path;
  routing.destroy = &ENTRY(hal, vqroco_ra_vq8217hal_destroySession);
  vqtest::HostStatus status;
  routing.session = ENTRY(hal, vqroco_ra_vq8217hal_createSessionWithDemotionFunc)(
      path, &hostRealloc, &RoutingAtExit::on, &routing, &status);
  ASSERT_NE(routing.session, nullptr);
  ASSERT_EQ(status.code(), 0);
}

// A handler that runs before the library's end (registered after the
// session was created): a demotion queued now is delivered, and the session
// that the host then destroys unregisters its driver context once.
void demoteAndDestroyAtExit() {
  if (vqsim_routingDemote(gRouting.devicePath.c_str()) != 1) _exit(9);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (gRouting.demotions.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (gRouting.demotions.load() != 1 || gRouting.reason.load() != 101) _exit(10);
  if (loggedRequests(0xFF01, 0x80000000u) != 0) _exit(11);
  gRouting.destroy(gRouting.session);
  if (loggedRequests(0xFF01, 0x80000000u) != 1) _exit(12);
  if (gRouting.demotions.load() != 1) _exit(13);
}

// Run in a child process: an exit handler registered after the routing
// session was created demotes and destroys it while the process ends.
TEST(LifecycleExitChild, DemotesARoutingSessionFromAnExitHandler) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  loadStandIns();
  static Loaded& hal = *new Loaded;  // never closed: loaded until the process ends
  ASSERT_TRUE(hal.ok()) << dlerror();
  createRoutingSession(hal);
  ASSERT_EQ(std::atexit(&demoteAndDestroyAtExit), 0);
  std::exit(::testing::Test::HasFailure() ? 3 : 0);
}

// Run in a child process: the process ends with a routing session open and
// a demotion queued for it, whose host destroys the session from within it.
TEST(LifecycleExitChild, EndsWithARoutingSessionOpenAndADemotionQueued) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  loadStandIns();
  static Loaded& hal = *new Loaded;  // never closed: loaded until the process ends
  ASSERT_TRUE(hal.ok()) << dlerror();
  gRouting.destroyOnDemotion = true;
  createRoutingSession(hal);
  ASSERT_EQ(vqsim_routingDemote(gRouting.devicePath.c_str()), 1);
  std::exit(::testing::Test::HasFailure() ? 3 : 0);
}

// The load of the library that the handlers below unload (never closed otherwise).
Loaded* gRoutingLoad = nullptr;
bool gUnloadAtExit = false;
std::string gTerminalNames;
// A session destroyed from within its demotion before the end, whose reader
// the library's end then joined; its driver context was unregistered once.
RoutingAtExit gEarlierRouting;
size_t gUnregisteredBefore = 0;

// The names of the routing session's terminals, one a line; empty on a failure.
std::string terminalNames() {
  const Loaded& hal = *gRoutingLoad;
  vqtest::HostStatus status;
  void* iterator = ENTRY(hal, vqroco_ra_vq8217hal_getAllTerminals)(gRouting.session, &status);
  std::string names;
  while (iterator != nullptr && !ENTRY(hal, vqroco_ra_vq8217hal_TerminalIterator_isEnd)(iterator)) {
    const char* name = ENTRY(hal, vqroco_ra_vq8217hal_TerminalIterator_getStringAttribute)(iterator, "name", &status);
    if (name == nullptr || status.code() != 0) return {};
    names += name;
    names += '\n';
    ENTRY(hal, vqroco_ra_vq8217hal_TerminalIterator_next)(iterator, &status);
  }
  ENTRY(hal, vqroco_ra_vq8217hal_TerminalIterator_destroy)(iterator);
  return status.code() == 0 ? names : std::string();
}

// A handler that runs after the library's end (registered before the load):
// the routing session left open is still there, its driver context still
// registered and its terminals listed as before; a demotion queued now is
// delivered, also where the host
// unloads the library first. A host that destroys the session from within
// the demotion destroys it (its driver context unregistered once); else the
// session stays as the host left it to the process's end.
void demoteAfterTheLibrarysEnd() {
  if (loggedRequests(0xFF01, 0x80000000u) != gUnregisteredBefore) _exit(20);  // unregistered at the library's end
  // The session's terminals, from the topography built at load, as before.
  if (!gUnloadAtExit && terminalNames() != gTerminalNames) _exit(27);
  if (gUnloadAtExit && dlclose(gRoutingLoad->raw()) != 0) _exit(21);
  if (vqsim_routingDemote(gRouting.devicePath.c_str()) != 1) _exit(22);
  const size_t unregistered = gUnregisteredBefore + (gRouting.destroyOnDemotion ? 1 : 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((gRouting.demotions.load() == 0 || loggedRequests(0xFF01, 0x80000000u) != unregistered) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (gRouting.demotions.load() != 1 || gRouting.reason.load() != 101) _exit(23);
  if (loggedRequests(0xFF01, 0x80000000u) != unregistered) _exit(24);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (loggedRequests(0xFF01, 0x80000000u) != unregistered) _exit(25);
  if (gRouting.demotions.load() != 1) _exit(26);
}

// Run in child processes: the process ends with a routing session open and
// a host exit handler, registered before the load, demotes it.
void demoteAfterTheLibrarysEndAndExit(bool destroyOnDemotion, bool unload) {
  loadStandIns();
  ASSERT_EQ(std::atexit(&demoteAfterTheLibrarysEnd), 0);
  gRoutingLoad = new Loaded;  // never closed but by the handler
  ASSERT_TRUE(gRoutingLoad->ok()) << dlerror();
  gRouting.destroyOnDemotion = destroyOnDemotion;
  gUnloadAtExit = unload;
  if (destroyOnDemotion) {
    // An earlier session destroyed from within its demotion: its reader is
    // left to end on its own, and the library's end joins it.
    gEarlierRouting.destroyOnDemotion = true;
    createRoutingSession(*gRoutingLoad, gEarlierRouting);
    ASSERT_EQ(vqsim_routingDemote(gEarlierRouting.devicePath.c_str()), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (loggedRequests(0xFF01, 0x80000000u) != 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(loggedRequests(0xFF01, 0x80000000u), 1u);
    gUnregisteredBefore = 1;
  }
  createRoutingSession(*gRoutingLoad);
  gTerminalNames = terminalNames();
  ASSERT_NE(gTerminalNames, "");
  std::exit(::testing::Test::HasFailure() ? 3 : 0);
}
TEST(LifecycleExitChild, DemotesARoutingSessionAfterTheLibrarysEnd) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  demoteAfterTheLibrarysEndAndExit(false, false);
}
TEST(LifecycleExitChild, DemotesARoutingSessionAfterTheLibrarysEndAndDestroysItInTheDemotion) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  demoteAfterTheLibrarysEndAndExit(true, false);
}
TEST(LifecycleExitChild, UnloadsTheLibraryAfterItsEndAndDemotesARoutingSession) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  demoteAfterTheLibrarysEndAndExit(false, true);
}

// Runs one child case of this file in a child process: it must end in time,
// with status 0.
void expectChildEndsCleanly(const char* childCase) {
  vqtest::expectChildEndsCleanly(std::string("LifecycleExitChild.") + childCase);
}

TEST_F(Lifecycle, AProcessThatEndsWithSessionsOpenExitsCleanlyAndInTime) {
  expectChildEndsCleanly("EndsWithEverythingOpen");
}

// Nothing that a call may still touch goes at the process's end: calls that
// run on while it ends, also after the library's own end, are served.
TEST_F(Lifecycle, AProcessThatEndsWhileOtherThreadsCallExitsCleanly) {
  expectChildEndsCleanly("EndsWhileOtherThreadsCall");
}

// A host's exit handler that runs before the library's end gets what the
// handle gave before the end began.
TEST_F(Lifecycle, AnExitHandlerRegisteredAfterTheOpenCallsThroughTheHandle) {
  expectChildEndsCleanly("CallsFromAnExitHandlerRegisteredAfterTheOpen");
}

// An exit handler that a host registers once the library is loaded runs
// before anything of the library goes, also when it was registered before the
// first open; one registered before the load runs after the library's end.
// Either way its calls on a session left open are served and its close
// closes the session.
TEST_F(Lifecycle, AnExitHandlerIsServedAndClosesASessionLeftOpenWhereverItWasRegistered) {
  for (const char* childCase : {"CallsAndClosesFromAnExitHandlerRegisteredAfterTheLoadBeforeTheFirstOpen",
                                "CallsAndClosesFromAnExitHandlerRegisteredBeforeTheLoad"}) {
    SCOPED_TRACE(childCase);
    expectChildEndsCleanly(childCase);
  }
}

// The library's end closes the generator-driver session of an 8257 LO module
// that a device session left open held; an exit handler that runs later is
// refused the LO calls that would reach it and still closes the device
// session. One that runs before the end finds everything as before.
TEST_F(Lifecycle, TheEndClosesAnLOModulesDriverSessionLeftOpenAndALaterCloseStillCloses) {
  for (const char* childCase : {"UsesAndClosesAn8257LOSessionFromAnExitHandlerAfterTheLibrarysEnd",
                                "UsesAndClosesAn8257LOSessionFromAnExitHandlerBeforeTheLibrarysEnd"}) {
    SCOPED_TRACE(childCase);
    expectChildEndsCleanly(childCase);
  }
}

TEST_F(Lifecycle, ALookUpFromAnExitHandlerFindsTheSensorNamesStillThere) {
  expectChildEndsCleanly("ReadsATemperatureFromAnExitHandlerRegisteredBeforeTheFirstLookUp");
}

// A measurement from an exit handler: the analysis library's entry is
// missing where the handler runs after the library went (registered before
// the proxy was built: before the load, or after it and before or after the
// first open); the same answer as before the end where it runs before
// (registered after). Another call on the same handle is served in every
// case.
TEST_F(Lifecycle, AMeasurementFromAnExitHandlerFindsTheAnalysisLibraryGoneOnlyOnceItIsGone) {
  for (const char* childCase : {"MeasuresFromAnExitHandlerRegisteredBeforeTheLoad",
                                "MeasuresFromAnExitHandlerRegisteredBeforeTheFirstOpen",
                                "MeasuresFromAnExitHandlerRegisteredBeforeTheFirstMeasurement",
                                "MeasuresFromAnExitHandlerRegisteredAfterTheFirstMeasurement"}) {
    SCOPED_TRACE(childCase);
    expectChildEndsCleanly(childCase);
  }
}

// A routing session still open when a host's exit handler runs before the
// library's end behaves as at any other time.
TEST_F(Lifecycle, ARoutingSessionDemotedAndDestroyedFromAnExitHandler) {
  expectChildEndsCleanly("DemotesARoutingSessionFromAnExitHandler");
}

// A routing session a host left open stays to the process's end (only an
// unload lets go of it): a demotion queued by an exit handler that runs
// after the library's end is delivered, and the session's driver context is
// not unregistered, unless the host destroys the session from within the
// demotion. An unload from such a handler leaves the library mapped while
// the session's thread runs.
TEST_F(Lifecycle, ARoutingSessionLeftOpenAtExitStaysAndGetsALateDemotion) {
  for (const char* childCase : {"DemotesARoutingSessionAfterTheLibrarysEnd",
                                "DemotesARoutingSessionAfterTheLibrarysEndAndDestroysItInTheDemotion",
                                "UnloadsTheLibraryAfterItsEndAndDemotesARoutingSession"}) {
    SCOPED_TRACE(childCase);
    expectChildEndsCleanly(childCase);
  }
}

// A routing session left open, with a demotion queued, does not keep the
// process from ending cleanly.
TEST_F(Lifecycle, AProcessThatEndsWithARoutingSessionOpenAndADemotionQueuedExitsCleanly) {
  expectChildEndsCleanly("EndsWithARoutingSessionOpenAndADemotionQueued");
}

}  // namespace
