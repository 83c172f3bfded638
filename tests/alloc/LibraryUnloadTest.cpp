// What the library's memory does across loads and unloads while a host has
// another thread that called it: its allocations, counted with the failing
// allocator's account of the library's, and the handle table's slots, told
// by the chunks the library holds them in. An unload while that thread is
// idle gives back everything its calls took, round after round; one while
// the thread is inside a call keeps the handle table's memory, which that
// call still touches when it returns. Each case runs in a process of its own
// (this executable started again, filtered to it), where the library is not
// loaded yet and its unload is real. What the library starts and makes in
// the process (threads, thread keys) is told from what the C library or a
// sanitizer's runtime does beside it (FailingThreadStart.h).
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/alloc/FailingThreadStart.h"
#include "fpga/atomicfpxddk/user/devicelist/IDeviceList.h"
#include "status/errors/Handles.h"
#include "tests/support/HalLibraryPath.h"
#include "vq8217hal_fpx.h"
#include "vq8217hal_rfplat.h"
#include "vqsim.h"

namespace {

namespace alloc = vqtest::alloc;
namespace detail = vqerr::boundary::detail;
using vqtest::threads::libraryThreads;
using vqtest::threads::libraryThreadsBackTo;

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

// One load of the library, its allocations (those of its start included),
// threads and keys counted as the library's.
struct Load {
  Load() {
    alloc::useLibraryScope(vqtest::halLibraryPath());
    handle = dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
      open = reinterpret_cast<decltype(open)>(dlsym(handle, "rfplat_open"));
      read = reinterpret_cast<decltype(read)>(dlsym(handle, "rfplat_getTemperature"));
      close = reinterpret_cast<decltype(close)>(dlsym(handle, "rfplat_close"));
      alloc::useLibraryScope(reinterpret_cast<const void*>(open));
    }
  }
  bool ok() const { return handle != nullptr && open != nullptr && read != nullptr && close != nullptr; }
  void* handle = nullptr;
  decltype(&rfplat_open) open = nullptr;
  decltype(&rfplat_getTemperature) read = nullptr;
  decltype(&rfplat_close) close = nullptr;
};

// The handle table's slots lie in chunks of this size that the library maps
// as handles need them (detail::slotChunks) and unmaps when the table's
// memory goes at an unload.
constexpr size_t kChunkBytes = sizeof(detail::Slot) * detail::kSlotsPerChunk;

// One chunk as the library held it before an unload: where it lies, and what
// its first slot held in fields that an unload leaves as they are (the
// closes at an unload move the slots' words on).
struct TableChunk {
  const char* base = nullptr;
  vqerr::boundary::HandleKind kind = nullptr;
  void* object = nullptr;
};

// Where the loaded library keeps its chunks (vqerr::boundary::detail::
// slotChunks): not exported, the symbol is named in the symbol table of the
// library's file. Null when it is not found.
const std::atomic<detail::Slot*>* chunkArrayOf(void* library) {
  constexpr const char* kSymbol = "_ZN5vqerr8boundary6detail10slotChunksE";
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  const int file = open(map->l_name, O_RDONLY | O_CLOEXEC);
  if (file == -1) return nullptr;
  const auto readAt = [file](uint64_t offset, void* into, size_t size) {
    return pread(file, into, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  };
  uintptr_t address = 0;
  ElfW(Ehdr) header{};
  std::vector<ElfW(Shdr)> sections;
  if (readAt(0, &header, sizeof header) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0) {
    sections.resize(header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i) {
      if (!readAt(header.e_shoff + i * header.e_shentsize, &sections[i], sizeof sections[i])) sections.clear();
    }
  }
  for (const ElfW(Shdr)& table : sections) {
    if (table.sh_type != SHT_SYMTAB || table.sh_link >= sections.size()) continue;
    std::vector<ElfW(Sym)> symbols(table.sh_size / sizeof(ElfW(Sym)));
    std::string names(sections[table.sh_link].sh_size, '\0');
    if (!readAt(table.sh_offset, symbols.data(), symbols.size() * sizeof(ElfW(Sym))) ||
        !readAt(sections[table.sh_link].sh_offset, names.data(), names.size())) {
      continue;
    }
    for (const ElfW(Sym)& symbol : symbols) {
      if (symbol.st_name < names.size() && std::strcmp(names.c_str() + symbol.st_name, kSymbol) == 0) {
        address = map->l_addr + symbol.st_value;
      }
    }
  }
  close(file);
  return reinterpret_cast<const std::atomic<detail::Slot*>*>(address);
}

// The chunks that the loaded library's table holds.
std::vector<TableChunk> tableChunks(void* library) {
  const std::atomic<detail::Slot*>* chunks = chunkArrayOf(library);
  if (chunks == nullptr) {
    std::fprintf(stderr, "the library's symbol table does not name the handle table's chunks\n");
    _exit(91);
  }
  std::vector<TableChunk> found;
  for (uint32_t i = 0; i < detail::kChunkCount; ++i) {
    const detail::Slot* base = chunks[i].load(std::memory_order_acquire);
    if (base != nullptr) {
      found.push_back({reinterpret_cast<const char*>(base), base->kind.load(std::memory_order_acquire),
                       base->object.load(std::memory_order_acquire)});
    }
  }
  return found;
}

// Copies size bytes at address (a few, below a pipe's capacity) into out;
// false where some of them are not mapped. They go through a pipe, into
// which the kernel refuses to copy unmapped memory (EFAULT) where a load
// would fault; by the system call itself, as a sanitizer's write checks the
// bytes as the program's own, and this memory may now be the sanitizer's.
bool readMapped(const char* address, void* out, size_t size) {
  static int ends[2] = {-1, -1};
  if (ends[0] == -1 && pipe2(ends, O_CLOEXEC) != 0) _exit(93);
  const long written = syscall(SYS_write, ends[1], address, size);
  if (written > 0 && read(ends[0], out, static_cast<size_t>(written)) != written) _exit(94);
  return written == static_cast<long>(size);
}

// Whether a chunk stayed through an unload: all of it still mapped, and its
// first slot holding what it held. Otherwise it went: its memory is no
// longer there, or now holds something else (an allocator may map fresh
// memory at the freed address during the unload).
bool stayed(const TableChunk& chunk) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  char byte = 0;
  for (size_t at = 0; at < kChunkBytes; at += page) {
    if (!readMapped(chunk.base + at, &byte, 1)) return false;
  }
  static_assert(sizeof(detail::Slot::kind) == sizeof(vqerr::boundary::HandleKind));
  static_assert(sizeof(detail::Slot::object) == sizeof(void*));
  vqerr::boundary::HandleKind kind = nullptr;
  void* object = nullptr;
  return readMapped(chunk.base + offsetof(detail::Slot, kind), &kind, sizeof kind) &&
         readMapped(chunk.base + offsetof(detail::Slot, object), &object, sizeof object) && kind == chunk.kind &&
         object == chunk.object;
}

// A library loaded beside the library that maps a stretch of anonymous
// memory, larger than a chunk, as it loads and unmaps it as it unloads: an
// unload of both gives back memory that is not the table's.
void* loadNeighbour() {
  void* neighbour = dlopen(VQ_UNLOAD_NEIGHBOUR, RTLD_NOW | RTLD_LOCAL);
  auto* mapped = neighbour != nullptr
                     ? reinterpret_cast<size_t (*)()>(dlsym(neighbour, "unloadNeighbour_mappedBytes"))
                     : nullptr;
  if (mapped == nullptr || mapped() <= kChunkBytes) {
    std::fprintf(stderr, "the neighbour did not load with its memory: %s\n", dlerror());
    _exit(95);
  }
  return neighbour;
}

// What an unload did to the handle table's memory.
enum class Table { kStayed, kWent, kPartly };

// Unloads the library and, in the same step, the neighbour loaded beside it;
// what became of the chunks that the library's table held before.
Table unloadBesideTheNeighbour(void* library, void* neighbour) {
  const std::vector<TableChunk> chunks = tableChunks(library);
  // A first slot that never held a handle could not be told from fresh memory.
  const auto empty = [](const TableChunk& chunk) { return chunk.kind == nullptr; };
  if (chunks.empty() || std::any_of(chunks.begin(), chunks.end(), empty)) {
    std::fprintf(stderr, "the table held no chunk, or a chunk whose first slot never held a handle\n");
    _exit(92);
  }
  if (dlclose(library) != 0 || dlclose(neighbour) != 0) _exit(90);
  const auto staying = static_cast<size_t>(std::count_if(chunks.begin(), chunks.end(), &stayed));
  return staying == chunks.size() ? Table::kStayed : staying == 0 ? Table::kWent : Table::kPartly;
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
      void* neighbour = loadNeighbour();
      int32_t code = -1;
      host.run([&] {
        void* platform = nullptr;
        code = hal.open(path.c_str(), nullptr, &platform);
        double celsius = 0.0;
        if (code == 0) code = hal.read(platform, "fpga", 0, &celsius);
        hal.close(platform);
      });
      if (code != 0) _exit(3);
      if (unloadBesideTheNeighbour(hal.handle, neighbour) != Table::kWent) _exit(4);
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
  void* neighbour = loadNeighbour();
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
  if (unloadBesideTheNeighbour(hal.handle, neighbour) != Table::kStayed) _exit(9);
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
    void* neighbour = loadNeighbour();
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
    if (unloadBesideTheNeighbour(hal.handle, neighbour) != Table::kWent) _exit(6);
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
  const size_t threads = libraryThreads();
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
      if (libraryThreads() <= threads) _exit(9);  // the plug-in's threads run
      if (dlclose(hal.handle) != 0) _exit(10);
    }
    if (dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_NOLOAD) != nullptr) _exit(11);  // really unloaded
    if (alloc::liveLibraryAllocations() != before) {
      std::fprintf(stderr, "round %d: %lld allocations of the library left\n", round,
                   static_cast<long long>(alloc::liveLibraryAllocations() - before));
      _exit(20 + round);
    }
    if (!libraryThreadsBackTo(threads)) _exit(30 + round);
  }
  _exit(0);
}

// Loads and unloads the library again and again, with a handle made in
// every other load: no thread key of the library's is left behind (each key
// that it made in the rounds was deleted). Exit status 0 when it is so.
TEST(LibraryUnloadChild, RoundsLeaveNoThreadKey) {
  if (!inChild()) GTEST_SKIP() << "runs in a process of its own";
  if (dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_NOLOAD) != nullptr) _exit(1);
  const std::string path = devicePath();
  const size_t before = vqtest::threads::libraryKeys();
  const uint64_t made = vqtest::threads::libraryKeysMade();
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
  // (The library makes its thread-end key as it loads: the count sees its keys.)
  if (vqtest::threads::libraryKeysMade() == made) _exit(6);
  if (vqtest::threads::libraryKeys() != before) _exit(7);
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
