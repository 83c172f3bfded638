#include "tests/alloc/FailingAllocator.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <unwind.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vqtest::alloc {
namespace {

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

// The caller frames of operator new, innermost first, until one lies in the
// build tree.
_Unwind_Reason_Code step(_Unwind_Context* context, void* argument) {
  auto* walk = static_cast<Walk*>(argument);
  if (_Unwind_GetCFA(context) <= walk->allocatorFrame) {
    return _URC_NO_REASON;  // the allocator's own frames
  }
  const uintptr_t pc = _Unwind_GetIP(context);
  if (pc == 0) {
    return _URC_END_OF_STACK;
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

bool forLibrary(uintptr_t allocatorFrame) {
  Walk walk{allocatorFrame};
  _Unwind_Backtrace(&step, &walk);
  return walk.found == Kind::kLibrary;
}

// The plan.
std::atomic<bool> armed{false};
std::atomic<bool> failed{false};
std::atomic<uint64_t> count{0};
uint64_t target = 0;
Scope planScope = Scope::kThisThread;
pthread_t planThread;
std::atomic<int64_t> live{0};
thread_local bool deciding = false;

bool shouldFail(uintptr_t allocatorFrame) {
  if (!armed.load(std::memory_order_acquire) || deciding) {
    return false;
  }
  if (planScope == Scope::kThisThread && pthread_equal(pthread_self(), planThread) == 0) {
    return false;
  }
  if (count.fetch_add(1, std::memory_order_relaxed) + 1 < target) {
    return false;
  }
  if (planScope == Scope::kLibrary) {
    deciding = true;
    const bool take = forLibrary(allocatorFrame);
    deciding = false;
    if (!take) {
      return false;
    }
  }
  bool expected = true;
  if (!armed.compare_exchange_strong(expected, false)) {
    return false;
  }
  failed.store(true);
  return true;
}

void* allocate(size_t size, size_t alignment, uintptr_t allocatorFrame) {
  if (shouldFail(allocatorFrame)) {
    return nullptr;
  }
  if (size == 0) {
    size = 1;
  }
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size);
  } else if (posix_memalign(&block, alignment, size) != 0) {
    block = nullptr;
  }
  if (block != nullptr) {
    live.fetch_add(1, std::memory_order_relaxed);
  }
  return block;
}

void release(void* block) noexcept {
  if (block != nullptr) {
    live.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
  }
}

uintptr_t frameOf(void* frame) { return reinterpret_cast<uintptr_t>(frame) + 2 * sizeof(void*); }

}  // namespace

void useLibraryScope(const void* addressInLibrary) {
  libraryAddress.store(reinterpret_cast<uintptr_t>(addressInLibrary));
  RangeGuard guard;
  rebuildRanges();
}

void failAt(uint64_t n, Scope scope) {
  armed.store(false);
  failed.store(false);
  count.store(0);
  target = n;
  planScope = scope;
  planThread = pthread_self();
  armed.store(n != 0, std::memory_order_release);
}

void disarm() { armed.store(false); }
bool fired() { return failed.load(); }
uint64_t counted() { return count.load(); }
int64_t liveAllocations() { return live.load(); }

}  // namespace vqtest::alloc

using vqtest::alloc::allocate;
using vqtest::alloc::frameOf;
using vqtest::alloc::release;

// Each form takes the frame it runs in, so that the caller frames above it
// can be told apart from the allocator's own.
void* operator new(size_t size) {
  void* block = allocate(size, 0, frameOf(__builtin_frame_address(0)));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) {
  void* block = allocate(size, 0, frameOf(__builtin_frame_address(0)));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new(size_t size, std::align_val_t alignment) {
  void* block = allocate(size, static_cast<size_t>(alignment), frameOf(__builtin_frame_address(0)));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size, std::align_val_t alignment) {
  void* block = allocate(size, static_cast<size_t>(alignment), frameOf(__builtin_frame_address(0)));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0, frameOf(__builtin_frame_address(0)));
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0, frameOf(__builtin_frame_address(0)));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<size_t>(alignment), frameOf(__builtin_frame_address(0)));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<size_t>(alignment), frameOf(__builtin_frame_address(0)));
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
