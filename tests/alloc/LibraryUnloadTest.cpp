// What the library's memory does across loads and unloads while a host has
// another thread that called it: its allocations, counted with the failing
// allocator's account of the library's, and the handle table's reservation
// of address space. An unload while that thread is idle gives back
// everything its calls took, round after round; one while the thread is
// inside a call keeps the handle table's memory, which that call still
// touches when it returns. Each case runs in a process of its own
// (this executable started again, filtered to it), where the library is not
// loaded yet and its unload is real.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/alloc/Sweep.h"
#include "fpga/atomicfpxddk/user/devicelist/IDeviceList.h"
#include "status/errors/Handles.h"
#include "tests/support/HalLibraryPath.h"
#include "tests/support/Sanitizers.h"
#include "vq8217hal_fpx.h"
#include "vq8217hal_rfplat.h"
#include "vqsim.h"

namespace {

namespace alloc = vqtest::alloc;

constexpr const char* kChildVariable = "VQ_LIBRARY_UNLOAD_CHILD";

bool inChild() { return std::getenv(kChildVariable) != nullptr; }

// Runs LibraryUnloadChild.<name> in a process of its own; its exit status.
int runChild(const std::string& name) {
  return vqtest::runCaseInChild("LibraryUnloadChild." + name, kChildVariable, "1", std::chrono::seconds(600));
}

// A host's thread that runs what it is given, then waits idle.
class HostThread {
 public:
  HostThread() : thread_([this] { serve(); }) {}
  ~HostThread() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Runs the task on this thread; waits for its end unless told not to.
  void run(std::function<void()> task, bool wait = true) {
    std::unique_lock lock(mutex_);
    task_ = std::move(task);
    wake_.notify_all();
    if (wait) wake_.wait(lock, [this] { return !task_; });
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || task_; });
      if (!task_) return;
      const std::function<void()> task = task_;
      lock.unlock();
      task();
      lock.lock();
      task_ = nullptr;
      wake_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> task_;
  bool stop_ = false;
  std::thread thread_;
};

// One load of the library, its allocations counted as the library's.
struct Load {
  Load() : handle(dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle != nullptr) {
      open = reinterpret_cast<decltype(open)>(dlsym(handle, "rfplat_open"));
      read = reinterpret_cast<decltype(read)>(dlsym(handle, "rfplat_getTemperature"));
      close = reinterpret_cast<decltype(close)>(dlsym(handle, "rfplat_close"));
      alloc::useLibraryScope(reinterpret_cast<const void*>(open));
    }
  }
  bool ok() const { return handle != nullptr && open != nullptr && read != nullptr && close != nullptr; }
  void* handle;
  decltype(&rfplat_open) open = nullptr;
  decltype(&rfplat_getTemperature) read = nullptr;
  decltype(&rfplat_close) close = nullptr;
};

// Whether the race detector's allocator serves the process: it maps memory
// of its own into what an unload gives back at once, so what an unload gave
// back cannot be told from the process's mappings.
bool addressSpaceIsTheSanitizers() { return vqtest::underThreadSanitizer(); }

// The process's mappings: start, end and the file mapped (empty for
// anonymous memory).
struct Mapping {
  size_t start = 0;
  size_t end = 0;
  std::string file;
};

std::vector<Mapping> mappings() {
  std::ifstream maps("/proc/self/maps");
  std::vector<Mapping> found;
  std::string line;
  while (std::getline(maps, line)) {
    Mapping mapping;
    const size_t dash = line.find('-');
    mapping.start = std::stoul(line.substr(0, dash), nullptr, 16);
    mapping.end = std::stoul(line.substr(dash + 1), nullptr, 16);
    // address, permissions, offset, device, inode, then the file
    size_t at = 0;
    for (int field = 0; field < 5 && at != std::string::npos; ++field) {
      at = line.find(' ', at);
      if (at != std::string::npos) at = line.find_first_not_of(' ', at);
    }
    if (at != std::string::npos) mapping.file = line.substr(at);
    found.push_back(mapping);
  }
  return found;
}

// The slots that the handle table maps with its first handle.
constexpr size_t kATable = sizeof(vqerr::boundary::detail::Slot) * vqerr::boundary::detail::kSlotsPerChunk;

// The longest stretch of anonymous memory that an unload of the library
// gave back, the library's own (its zero-filled data right after its file's
// mappings) not counted. Memory mapped meanwhile elsewhere (an arena that the
// C library made for a thread) does not count, nor do smaller pieces given
// back around the table's slots (the sanitizer's allocator gives back some of
// its own).
size_t releasedByUnload(void* library) {
  const std::string path = std::filesystem::canonical(vqtest::halLibraryPath()).string();
  const std::vector<Mapping> before = mappings();
  if (dlclose(library) != 0) _exit(90);
  const std::vector<Mapping> after = mappings();
  size_t longest = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    const Mapping& gone = before[i];
    if (!gone.file.empty() || (i > 0 && before[i - 1].file == path && before[i - 1].end == gone.start)) continue;
    // The pieces of it that no mapping now covers (the maps are in order).
    size_t from = gone.start;
    for (const Mapping& still : after) {
      if (still.end <= from || still.start >= gone.end) continue;
      if (still.start > from) longest = std::max(longest, still.start - from);
      from = std::max(from, still.end);
    }
    if (from < gone.end) longest = std::max(longest, gone.end - from);
  }
  return longest;
}

std::string devicePath() {
  char name[64] = {};
  char path[512] = {};
  return vqsim_defaultDevice(name, sizeof name, path, sizeof path) == 0 ? path : "";
}

// Loads and unloads the library again and again; in each load the host's
// other thread opens a platform session, reads a temperature and closes it,
// then waits. Exit status 0 when every unload gave back what the load took.
TEST(LibraryUnloadChild, RoundsWithAnIdleThreadThatCalled) {
  if (!inChild()) GTEST_SKIP() << "runs in a process of its own";
  if (dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_NOLOAD) != nullptr) _exit(1);
  const std::string path = devicePath();
  HostThread host;
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    const int64_t before = alloc::liveLibraryAllocations();
    {
      Load hal;
      if (!hal.ok()) _exit(2);
      int32_t code = -1;
      host.run([&] {
        void* platform = nullptr;
        code = hal.open(path.c_str(), nullptr, &platform);
        double celsius = 0.0;
        if (code == 0) code = hal.read(platform, "fpga", 0, &celsius);
        hal.close(platform);
      });
      if (code != 0) _exit(3);
      if (releasedByUnload(hal.handle) < kATable && !addressSpaceIsTheSanitizers()) _exit(4);  // the table went
    }
    if (dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_NOLOAD) != nullptr) _exit(5);  // really unloaded
    if (alloc::liveLibraryAllocations() != before) {
      std::fprintf(stderr, "round %d: %lld allocations of the library left\n", round,
                   static_cast<long long>(alloc::liveLibraryAllocations() - before));
      _exit(10 + round);
    }
  }
  _exit(0);
}

// The library unloaded while the host's other thread is inside a call,
// held in the driver: the handle table's memory stays. The process ends
// without letting the call return.
TEST(LibraryUnloadChild, UnloadWhileAnotherThreadIsInACall) {
  if (!inChild()) GTEST_SKIP() << "runs in a process of its own";
  if (dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_NOLOAD) != nullptr) _exit(1);
  const std::string path = devicePath();
  auto* host = new HostThread;  // never joined: its call never returns
  const int64_t before = alloc::liveLibraryAllocations();
  Load hal;
  if (!hal.ok()) _exit(2);
  void* platform = nullptr;
  if (hal.open(path.c_str(), nullptr, &platform) != 0) _exit(3);
  // The request that a temperature reading sends, then held.
  vqsim_clearRequestLog();
  double celsius = 0.0;
  if (hal.read(platform, "fpga", 0, &celsius) != 0 || vqsim_requestLogSize() == 0) _exit(4);
  uint32_t reading = 0;
  if (vqsim_requestLogEntry(0, &reading, nullptr, 0, nullptr, nullptr) != 0) _exit(5);
  if (vqsim_blockRequests(reading) != 0) _exit(6);
  host->run(
      [&hal, platform] {
        double value = 0.0;
        (void)hal.read(platform, "fpga", 0, &value);
        _exit(7);  // the unload took the code this call returns to
      },
      false);
  if (vqsim_waitForBlockedRequests(reading, 1, 10000) != 0) _exit(8);
  // The platform session the host left open stays, and the table with it.
  if (releasedByUnload(hal.handle) >= kATable && !addressSpaceIsTheSanitizers()) _exit(9);
  if (alloc::liveLibraryAllocations() <= before) _exit(10);
  _exit(0);
}

// The nearest ordinary case: the same, with the other thread idle after its
// call. The unload gives back everything but the platform session that the
// host left open, as it does without the other thread.
TEST(LibraryUnloadChild, UnloadWhileAnotherThreadIsIdle) {
  if (!inChild()) GTEST_SKIP() << "runs in a process of its own";
  if (dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_NOLOAD) != nullptr) _exit(1);
  const std::string path = devicePath();
  int64_t kept[2] = {};
  for (const bool withThread : {false, true}) {
    HostThread host;
    const int64_t before = alloc::liveLibraryAllocations();
    Load hal;
    if (!hal.ok()) _exit(2);
    void* platform = nullptr;
    if (hal.open(path.c_str(), nullptr, &platform) != 0) _exit(3);
    double celsius = 0.0;
    if (hal.read(platform, "fpga", 0, &celsius) != 0) _exit(4);
    if (withThread) {
      int32_t code = -1;
      host.run([&] {
        double value = 0.0;
        code = hal.read(platform, "fpga", 0, &value);
      });
      if (code != 0) _exit(5);
    }
    if (releasedByUnload(hal.handle) < kATable && !addressSpaceIsTheSanitizers()) _exit(6);  // the table went
    kept[withThread] = alloc::liveLibraryAllocations() - before;
  }
  if (kept[1] != kept[0]) {
    std::fprintf(stderr, "kept %lld allocations without the thread, %lld with it\n",
                 static_cast<long long>(kept[0]), static_cast<long long>(kept[1]));
    _exit(11);
  }
  _exit(0);
}

// A platform session left open at an unload, and the library loaded again:
// the handle of the first load names nothing of the second, so it is
// refused and cannot reach, nor close, the session the second load handed
// out; that one's own handle serves. Exit status 0 when it is so.
TEST(LibraryUnloadChild, AHandleFromAnEarlierLoadIsRefused) {
  if (!inChild()) GTEST_SKIP() << "runs in a process of its own";
  const std::string path = devicePath();
  void* earlier = nullptr;
  {
    Load hal;
    if (!hal.ok() || hal.open(path.c_str(), nullptr, &earlier) != 0) _exit(2);
    if (dlclose(hal.handle) != 0) _exit(3);
  }
  Load hal;
  void* later = nullptr;
  if (!hal.ok() || hal.open(path.c_str(), nullptr, &later) != 0) _exit(4);
  double celsius = 0.0;
  if (hal.read(earlier, "fpga", 0, &celsius) != -52005) _exit(5);
  hal.close(earlier);
  if (hal.read(later, "fpga", 0, &celsius) != 0) _exit(6);
  hal.close(later);
  // The session the first load kept stays with the process: ended here
  // without the leak checker's report of it.
  _exit(0);
}

// The FPGA-device plug-in initialized and never finalized, at each of
// several unloads: its objects go with the library (threads and memory),
// and the next load starts it afresh and lists the device.
TEST(LibraryUnloadChild, RoundsWithTheFpgaPluginLeftInitialized) {
  if (!inChild()) GTEST_SKIP() << "runs in a process of its own";
  if (dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_NOLOAD) != nullptr) _exit(1);
  // What the installation and the device's driver provide for this model.
  char name[64] = {};
  char path[512] = {};
  if (vqsim_defaultDevice(name, sizeof name, path, sizeof path) != 0) _exit(2);
  std::filesystem::create_directories(std::string(vqsim_rootDir()) + "/var/local/veltrac/TRX/VQ-8217/fpx");
  const uint32_t deviceId = 0x6BB8;
  if (vqsim_writeDeviceFile(name, "busProperties/pciDeviceID", &deviceId, sizeof deviceId) != 0) _exit(3);
  std::thread([] {}).join();  // a sanitizer's helper thread comes with the first one
  const size_t threads = vqtest::sweep::threadCount();
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    const int64_t before = alloc::liveLibraryAllocations();
    {
      Load hal;
      if (!hal.ok()) _exit(4);
      auto* initialize =
          reinterpret_cast<decltype(&vqfpx_initializePlugin)>(dlsym(hal.handle, "vqfpx_initializePlugin"));
      auto* getInterface =
          reinterpret_cast<decltype(&vqfpx_getPluginInterface)>(dlsym(hal.handle, "vqfpx_getPluginInterface"));
      if (initialize == nullptr || getInterface == nullptr) _exit(5);
      if (initialize() != 0) _exit(6);  // never finalized
      void* result = nullptr;
      if (getInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &result) != 0 || result == nullptr) _exit(7);
      auto* list = static_cast<vqfpx::IDeviceList*>(result);
      nVQAPALS100::tStatus status;
      list->refresh(&status);
      if (status.code != 0 || list->getDeviceCount() != 1) _exit(8);
      list->release();
      if (vqtest::sweep::threadCount() <= threads) _exit(9);  // the plug-in's threads run
      if (dlclose(hal.handle) != 0) _exit(10);
    }
    if (dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_NOLOAD) != nullptr) _exit(11);  // really unloaded
    if (alloc::liveLibraryAllocations() != before) {
      std::fprintf(stderr, "round %d: %lld allocations of the library left\n", round,
                   static_cast<long long>(alloc::liveLibraryAllocations() - before));
      _exit(20 + round);
    }
    // Joined threads can stay listed for a moment while the kernel ends them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (vqtest::sweep::threadCount() != threads && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (vqtest::sweep::threadCount() != threads) _exit(30 + round);
  }
  _exit(0);
}

// Loads and unloads the library again and again, with a handle made in
// every other load: no thread key of the library's is left behind (the key
// a host makes next has the same number after the rounds as before).
// Exit status 0 when it is so.
TEST(LibraryUnloadChild, RoundsLeaveNoThreadKey) {
  if (!inChild()) GTEST_SKIP() << "runs in a process of its own";
  if (dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_NOLOAD) != nullptr) _exit(1);
  const auto nextKey = [] {
    pthread_key_t key{};
    if (pthread_key_create(&key, nullptr) != 0) _exit(2);
    pthread_key_delete(key);
    return key;
  };
  const std::string path = devicePath();
  const pthread_key_t before = nextKey();
  for (int round = 0; round < 40; ++round) {
    Load hal;
    if (!hal.ok()) _exit(3);
    if (round % 2 == 1) {
      void* platform = nullptr;
      if (hal.open(path.c_str(), nullptr, &platform) != 0) _exit(4);
      hal.close(platform);
    }
    if (dlclose(hal.handle) != 0) _exit(5);
  }
  if (nextKey() != before) _exit(6);
  _exit(0);
}

TEST(LibraryUnload, LoadsAndUnloadsLeaveNoThreadKey) {
  if (inChild()) GTEST_SKIP();
  EXPECT_EQ(runChild("RoundsLeaveNoThreadKey"), 0);
}

TEST(LibraryUnload, TheFpgaPluginLeftInitializedGoesWithEachUnload) {
  if (inChild()) GTEST_SKIP();
  EXPECT_EQ(runChild("RoundsWithTheFpgaPluginLeftInitialized"), 0);
}

TEST(LibraryUnload, AHandleFromAnEarlierLoadIsRefusedAfterTheLibraryIsLoadedAgain) {
  if (inChild()) GTEST_SKIP();
  EXPECT_EQ(runChild("AHandleFromAnEarlierLoadIsRefused"), 0);
}

TEST(LibraryUnload, AnIdleThreadThatCalledLeavesNoLibraryMemoryAcrossLoadsAndUnloads) {
  if (inChild()) GTEST_SKIP();
  EXPECT_EQ(runChild("RoundsWithAnIdleThreadThatCalled"), 0);
}

TEST(LibraryUnload, TheHandleTableStaysOnlyWhileAnotherThreadIsInACall) {
  if (inChild()) GTEST_SKIP();
  EXPECT_EQ(runChild("UnloadWhileAnotherThreadIsInACall"), 0);
  EXPECT_EQ(runChild("UnloadWhileAnotherThreadIsIdle"), 0);
}

}  // namespace
