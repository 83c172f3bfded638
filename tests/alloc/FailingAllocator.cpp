#include "tests/alloc/FailingAllocator.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

// The process's allocator behind the replaced malloc, calloc and realloc:
// the sanitizer's in the sanitized twin (which links it), else glibc's.
extern "C" {
void* __interceptor_malloc(size_t) noexcept __attribute__((weak));
void* __interceptor_calloc(size_t, size_t) noexcept __attribute__((weak));
void* __interceptor_realloc(void*, size_t) noexcept __attribute__((weak));
void* __libc_malloc(size_t) noexcept;
void* __libc_calloc(size_t, size_t) noexcept;
void* __libc_realloc(void*, size_t) noexcept;
}

namespace vqtest::alloc {
namespace {

__attribute__((always_inline)) inline void* realMalloc(size_t size) noexcept {
  return __interceptor_malloc != nullptr ? __interceptor_malloc(size) : __libc_malloc(size);
}
__attribute__((always_inline)) inline void* realCalloc(size_t count, size_t size) noexcept {
  return __interceptor_calloc != nullptr ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}
__attribute__((always_inline)) inline void* realRealloc(void* block, size_t size) noexcept {
  return __interceptor_realloc != nullptr ? __interceptor_realloc(block, size) : __libc_realloc(block, size);
}

// The executable code of every loaded object, and what it is to the scope.
enum class Kind : uint8_t { kOther, kTree, kLibrary };
struct Range {
  uintptr_t start;
  uintptr_t end;
  Kind kind;
};
constexpr size_t kMaxRanges = 512;
Range ranges[kMaxRanges];
size_t rangeCount = 0;
std::atomic_flag rangeLock = ATOMIC_FLAG_INIT;
std::atomic<uintptr_t> libraryAddress{0};
// The library named by path instead (empty when named by an address).
constexpr size_t kMaxPath = 1024;
char libraryPath[kMaxPath] = {};
std::atomic<bool> libraryByPath{false};

class RangeGuard {
 public:
  RangeGuard() {
    while (rangeLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~RangeGuard() { rangeLock.clear(std::memory_order_release); }
};

bool inBuildTree(const char* name) {
  // The main program has no name; everything else of ours lies in the build tree.
  return name == nullptr || *name == '\0' || std::strncmp(name, VQ_BINARY_DIR "/", sizeof VQ_BINARY_DIR) == 0;
}

int addObject(dl_phdr_info* info, size_t, void*) {
  const uintptr_t library = libraryAddress.load(std::memory_order_relaxed);
  Kind kind = inBuildTree(info->dlpi_name) ? Kind::kTree : Kind::kOther;
  if (libraryByPath.load(std::memory_order_relaxed) && info->dlpi_name != nullptr &&
      std::strcmp(info->dlpi_name, libraryPath) == 0) {
    kind = Kind::kLibrary;
  }
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD && library >= start && library < start + segment.p_memsz) kind = Kind::kLibrary;
  }
  for (int i = 0; i < info->dlpi_phnum && rangeCount < kMaxRanges; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
      const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
      ranges[rangeCount++] = {start, start + segment.p_memsz, kind};
    }
  }
  return 0;
}

// Call with the lock held.
void rebuildRanges() {
  rangeCount = 0;
  dl_iterate_phdr(&addObject, nullptr);
}

// Call with the lock held; false when no loaded object holds the address.
bool kindOf(uintptr_t pc, Kind& kind) {
  for (size_t i = 0; i < rangeCount; ++i) {
    if (pc >= ranges[i].start && pc < ranges[i].end) {
      kind = ranges[i].kind;
      return true;
    }
  }
  return false;
}

struct Walk {
  uintptr_t allocatorFrame;
  Kind found = Kind::kOther;
};

}  // namespace
}  // namespace vqtest::alloc

// Functions of the test executable that stand between the library and
// another library it calls, passing each call on (JsonCalls.cpp): they lie
// in a section of this name, and a walk looks past their frames as past the
// other library's. Absent from executables without any.
extern "C" {
extern const char __start_vqtest_passthrough[] __attribute__((weak, visibility("hidden")));
extern const char __stop_vqtest_passthrough[] __attribute__((weak, visibility("hidden")));
}

namespace vqtest::alloc {
namespace {

bool passesThrough(uintptr_t pc) {
  const auto start = reinterpret_cast<uintptr_t>(__start_vqtest_passthrough);
  const auto stop = reinterpret_cast<uintptr_t>(__stop_vqtest_passthrough);
  return start != 0 && pc >= start && pc < stop;
}

// The caller frames of operator new, innermost first, until one lies in the
// build tree.
_Unwind_Reason_Code step(_Unwind_Context* context, void* argument) {
  auto* walk = static_cast<Walk*>(argument);
  // A frame comes with the CFA of the frame it called: below operator new's
  // own CFA lie the allocator's frames.
  if (_Unwind_GetCFA(context) < walk->allocatorFrame) {
    return _URC_NO_REASON;
  }
  const uintptr_t pc = _Unwind_GetIP(context);
  if (pc == 0) {
    return _URC_END_OF_STACK;
  }
  if (passesThrough(pc - 1)) {
    return _URC_NO_REASON;
  }
  Kind kind = Kind::kOther;
  {
    RangeGuard guard;
    if (!kindOf(pc - 1, kind)) {
      rebuildRanges();
      (void)kindOf(pc - 1, kind);
    }
  }
  if (kind == Kind::kOther) {
    return _URC_NO_REASON;
  }
  walk->found = kind;
  return _URC_END_OF_STACK;
}

// The caller frames of the allocation that failed.
constexpr int kMaxFrames = 24;
uintptr_t failedFrames[kMaxFrames];
int failedFrameCount = 0;

struct Record {
  uintptr_t allocatorFrame;
  int count = 0;
};

_Unwind_Reason_Code record(_Unwind_Context* context, void* argument) {
  auto* frames = static_cast<Record*>(argument);
  if (_Unwind_GetCFA(context) < frames->allocatorFrame) {
    return _URC_NO_REASON;
  }
  const uintptr_t pc = _Unwind_GetIP(context);
  if (pc == 0 || frames->count == kMaxFrames) {
    return _URC_END_OF_STACK;
  }
  failedFrames[frames->count++] = pc - 1;
  return _URC_NO_REASON;
}

void recordFailedFrames(uintptr_t allocatorFrame) {
  Record frames{allocatorFrame};
  _Unwind_Backtrace(&record, &frames);
  failedFrameCount = frames.count;
}

// The plan.
std::atomic<bool> armed{false};
std::atomic<bool> withMalloc{false};
std::atomic<bool> failed{false};
std::atomic<uint64_t> count{0};
std::atomic<uint64_t> plans{0};
uint64_t target = 0;
// Allocations smaller than this are not counted (operator new only).
std::atomic<size_t> leastSize{0};
Scope planScope = Scope::kThisThread;
pthread_t planThread;
std::atomic<int64_t> liveOfLibrary{0};
thread_local bool deciding = false;
// The size the failed allocation asked for, and its thread.
size_t failedSize = 0;
pthread_t failedThread;

// Whether the allocation is the library's: its caller's object tells, or
// (called from a system library such as the C++ library) the first caller
// further up that lies in the build tree.
bool forLibrary(uintptr_t allocatorFrame, uintptr_t returnAddress) {
  if ((libraryAddress.load(std::memory_order_relaxed) == 0 && !libraryByPath.load(std::memory_order_relaxed)) ||
      deciding) {
    return false;
  }
  Kind kind = Kind::kOther;
  {
    RangeGuard guard;
    if (!kindOf(returnAddress - 1, kind)) {
      rebuildRanges();
      (void)kindOf(returnAddress - 1, kind);
    }
  }
  if (kind != Kind::kOther) {
    return kind == Kind::kLibrary;
  }
  deciding = true;
  Walk walk{allocatorFrame};
  _Unwind_Backtrace(&step, &walk);
  deciding = false;
  return walk.found == Kind::kLibrary;
}

bool shouldFail(uintptr_t allocatorFrame, bool library, size_t size) {
  if (!armed.load(std::memory_order_acquire) || deciding) {
    return false;
  }
  if (size < leastSize.load(std::memory_order_relaxed)) {
    return false;
  }
  if (planScope == Scope::kThisThread ? pthread_equal(pthread_self(), planThread) == 0 : !library) {
    return false;
  }
  if (count.fetch_add(1, std::memory_order_relaxed) + 1 < target) {
    return false;
  }
  bool expected = true;
  if (!armed.compare_exchange_strong(expected, false)) {
    return false;
  }
  deciding = true;
  recordFailedFrames(allocatorFrame);
  deciding = false;
  failedSize = size;
  failedThread = pthread_self();
  failed.store(true);
  return true;
}

// Every block carries a header just below it: where its memory starts and
// whether it is the library's.
struct Header {
  void* start;
  bool library;
};
constexpr size_t kHeaderRoom = 16;
static_assert(sizeof(Header) <= kHeaderRoom);

void* allocate(size_t size, size_t alignment, uintptr_t allocatorFrame, uintptr_t returnAddress) {
  const bool library = forLibrary(allocatorFrame, returnAddress);
  if (shouldFail(allocatorFrame, library, size)) {
    return nullptr;
  }
  const size_t room = std::max(alignment, kHeaderRoom);
  if (size > SIZE_MAX - room) {
    return nullptr;
  }
  void* start = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    start = realMalloc(size + room);
  } else if (posix_memalign(&start, alignment, size + room) != 0) {
    start = nullptr;
  }
  if (start == nullptr) {
    return nullptr;
  }
  void* block = static_cast<char*>(start) + room;
  new (static_cast<char*>(block) - kHeaderRoom) Header{start, library};
  if (library) {
    liveOfLibrary.fetch_add(1, std::memory_order_relaxed);
  }
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) {
    return;
  }
  const Header header = *reinterpret_cast<const Header*>(static_cast<char*>(block) - kHeaderRoom);
  if (header.library) {
    liveOfLibrary.fetch_sub(1, std::memory_order_relaxed);
  }
  std::free(header.start);
}

uintptr_t frameOf(void* frame) { return reinterpret_cast<uintptr_t>(frame) + 2 * sizeof(void*); }
uintptr_t addressOf(void* address) { return reinterpret_cast<uintptr_t>(address); }

// Whether a malloc-family allocation fails (with errno set): only under a
// plan that counts them.
bool mallocFails(uintptr_t allocatorFrame, uintptr_t returnAddress, size_t size) noexcept {
  if (!armed.load(std::memory_order_acquire) || !withMalloc.load(std::memory_order_relaxed) || deciding) {
    return false;
  }
  if (!shouldFail(allocatorFrame, forLibrary(allocatorFrame, returnAddress), size)) {
    return false;
  }
  errno = ENOMEM;
  return true;
}

// The function symbols of the library's file (its symbol table, which names
// internal functions too), sorted by address.
class LibrarySymbols {
 public:
  struct Symbol {
    uintptr_t start;
    uintptr_t size;
    std::string name;
  };

  explicit LibrarySymbols(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1) return;
    struct stat info {};
    void* mapped = ::fstat(fd, &info) == 0
                       ? ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                       : MAP_FAILED;
    ::close(fd);
    if (mapped == MAP_FAILED) return;
    const auto* base = static_cast<const char*>(mapped);
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(base);
    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(base + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
      if (sections[i].sh_type != SHT_SYMTAB) continue;
      const char* names = base + sections[sections[i].sh_link].sh_offset;
      const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(base + sections[i].sh_offset);
      const size_t count = sections[i].sh_size / sizeof(ElfW(Sym));
      for (size_t k = 0; k < count; ++k) {
        if (ELF64_ST_TYPE(symbols[k].st_info) == STT_FUNC && symbols[k].st_value != 0) {
          symbols_.push_back({symbols[k].st_value, symbols[k].st_size, names + symbols[k].st_name});
        }
      }
    }
    ::munmap(mapped, static_cast<size_t>(info.st_size));
    std::sort(symbols_.begin(), symbols_.end(), [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
  }

  // The function holding the offset into the file's image ("" when none).
  std::string nameAt(uintptr_t offset) const {
    auto after = std::upper_bound(symbols_.begin(), symbols_.end(), offset,
                                  [](uintptr_t value, const Symbol& symbol) { return value < symbol.start; });
    if (after == symbols_.begin()) return "";
    const Symbol& symbol = *std::prev(after);
    return offset < symbol.start + std::max<uintptr_t>(symbol.size, 1) ? symbol.name : "";
  }

 private:
  std::vector<Symbol> symbols_;
};

std::string demangled(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && text ? text.get() : name;
}

int findByPath(dl_phdr_info* info, size_t, void* argument) {
  if (info->dlpi_name == nullptr || std::strcmp(info->dlpi_name, libraryPath) != 0) return 0;
  *static_cast<uintptr_t*>(argument) = info->dlpi_addr;
  return 1;
}

}  // namespace

std::vector<std::string> failedInLibrary() {
  Dl_info library{};
  if (libraryByPath.load()) {
    // Its base address while it is loaded; none once it is gone.
    uintptr_t base = 0;
    if (dl_iterate_phdr(&findByPath, &base) == 0) return {};
    library.dli_fname = libraryPath;
    library.dli_fbase = reinterpret_cast<void*>(base);
  } else if (dladdr(reinterpret_cast<void*>(libraryAddress.load()), &library) == 0 || library.dli_fname == nullptr) {
    return {};
  }
  static std::mutex cacheMutex;
  static std::string cachedPath;
  static std::unique_ptr<LibrarySymbols> cached;
  std::lock_guard<std::mutex> lock(cacheMutex);
  if (!cached || cachedPath != library.dli_fname) {
    cached = std::make_unique<LibrarySymbols>(library.dli_fname);
    cachedPath = library.dli_fname;
  }
  std::vector<std::string> names;
  for (int i = 0; i < failedFrameCount; ++i) {
    Dl_info frame{};
    if (dladdr(reinterpret_cast<void*>(failedFrames[i]), &frame) != 0 && frame.dli_fbase == library.dli_fbase) {
      const std::string name = cached->nameAt(failedFrames[i] - reinterpret_cast<uintptr_t>(library.dli_fbase));
      if (!name.empty()) names.push_back(name);
    }
  }
  return names;
}

std::string failureSite() {
  std::string site;
  for (const std::string& name : failedInLibrary()) {
    site += "  in " + demangled(name).substr(0, 200) + "\n";
  }
  return site;
}

void useLibraryScope(const void* addressInLibrary) {
  RangeGuard guard;
  libraryByPath.store(false);
  libraryAddress.store(reinterpret_cast<uintptr_t>(addressInLibrary));
  rebuildRanges();
}

void useLibraryScope(const char* path) {
  RangeGuard guard;
  libraryAddress.store(0);
  std::strncpy(libraryPath, path, kMaxPath - 1);
  libraryByPath.store(true);
  rebuildRanges();
}

void failAt(uint64_t n, Scope scope, Family family) {
  plans.fetch_add(1);
  armed.store(false);
  failed.store(false);
  count.store(0);
  leastSize.store(0);
  target = n;
  planScope = scope;
  withMalloc.store(family == Family::kWithMalloc);
  planThread = pthread_self();
  armed.store(n != 0, std::memory_order_release);
}

void failFirstOfAtLeast(size_t bytes, Scope scope) {
  failAt(0, scope);
  leastSize.store(bytes);
  target = 1;
  armed.store(true, std::memory_order_release);
}

void disarm() { armed.store(false); }
bool fired() { return failed.load(); }
size_t failedAllocationSize() { return failed.load() ? failedSize : 0; }
bool failedOnThisThread() { return failed.load() && pthread_equal(failedThread, pthread_self()) != 0; }
uint64_t counted() { return count.load(); }
uint64_t planNumber() { return plans.load(); }
int64_t liveLibraryAllocations() { return liveOfLibrary.load(); }

bool calledForLibrary(void* frameAddress, void* returnAddress) {
  return forLibrary(frameOf(frameAddress), addressOf(returnAddress));
}

void* cMalloc(size_t size) {
  void* block = allocate(size, 0, frameOf(__builtin_frame_address(0)), addressOf(__builtin_return_address(0)));
  if (block == nullptr) errno = ENOMEM;
  return block;
}

void cFree(void* block) { release(block); }

}  // namespace vqtest::alloc

using vqtest::alloc::addressOf;
using vqtest::alloc::allocate;
using vqtest::alloc::frameOf;
using vqtest::alloc::mallocFails;
using vqtest::alloc::release;

// The process's malloc, calloc and realloc, failing as a plan says. Their
// blocks are the real allocator's own: free is not replaced. Each ends in a
// jump to the real allocator (this file is compiled optimised whatever the
// test build's level: see vq_failing_allocator in tests/CMakeLists.txt), so
// that the sanitizer's allocator sees the caller of malloc as its caller:
// its leak checker tells the dynamic loader's own blocks, which the loader
// keeps on purpose, by that caller. They are the process's own, so they are
// exported whatever the build's default visibility (GCC keeps malloc's
// default visibility by itself, clang does not).
#if !defined(__OPTIMIZE__)
#error "FailingAllocator.cpp is compiled optimised (vq_failing_allocator), or the forwarders keep their frames"
#endif
#define VQ_FORWARDER extern "C" __attribute__((visibility("default")))
VQ_FORWARDER void* malloc(size_t size) noexcept {
  if (mallocFails(frameOf(__builtin_frame_address(0)), addressOf(__builtin_return_address(0)), size)) return nullptr;
  return vqtest::alloc::realMalloc(size);
}
VQ_FORWARDER void* calloc(size_t count, size_t size) noexcept {
  if (mallocFails(frameOf(__builtin_frame_address(0)), addressOf(__builtin_return_address(0)), count * size)) {
    return nullptr;
  }
  return vqtest::alloc::realCalloc(count, size);
}
VQ_FORWARDER void* realloc(void* block, size_t size) noexcept {
  // Only a growing block (or a new one) is an allocation.
  const bool grows = block == nullptr || size > malloc_usable_size(block);
  if (grows && mallocFails(frameOf(__builtin_frame_address(0)), addressOf(__builtin_return_address(0)), size)) {
    return nullptr;
  }
  return vqtest::alloc::realRealloc(block, size);
}
#undef VQ_FORWARDER

// Each form takes the frame it runs in, so that the caller frames above it
// can be told apart from the allocator's own.
void* operator new(size_t size) {
  void* block = allocate(size, 0, frameOf(__builtin_frame_address(0)), addressOf(__builtin_return_address(0)));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) {
  void* block = allocate(size, 0, frameOf(__builtin_frame_address(0)), addressOf(__builtin_return_address(0)));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new(size_t size, std::align_val_t alignment) {
  void* block = allocate(size, static_cast<size_t>(alignment), frameOf(__builtin_frame_address(0)),
                         addressOf(__builtin_return_address(0)));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size, std::align_val_t alignment) {
  void* block = allocate(size, static_cast<size_t>(alignment), frameOf(__builtin_frame_address(0)),
                         addressOf(__builtin_return_address(0)));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0, frameOf(__builtin_frame_address(0)), addressOf(__builtin_return_address(0)));
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0, frameOf(__builtin_frame_address(0)), addressOf(__builtin_return_address(0)));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<size_t>(alignment), frameOf(__builtin_frame_address(0)),
                  addressOf(__builtin_return_address(0)));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<size_t>(alignment), frameOf(__builtin_frame_address(0)),
                  addressOf(__builtin_return_address(0)));
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, size_t) noexcept { release(block); }
void operator delete[](void* block, size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
