#include "status/errors/Handles.h"

#include <dlfcn.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>

#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "status/errors/Exception.h"
#include "status/errors/HandlesAtUnload.h"

namespace vqerr::boundary {

namespace {

using namespace detail;

// Whether the handle table has been made (the library's last step has
// nothing to do otherwise).
constinit std::atomic<bool> tableMade{false};

void* encode(uint32_t index, uint32_t generation) noexcept {
  const uint64_t value = (kTagByte << 56) | (static_cast<uint64_t>(generation) << kIndexBits) | index;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
}

constexpr uint64_t closedWord(uint32_t generation) noexcept { return static_cast<uint64_t>(generation) << 1; }
constexpr uint32_t generationOf(uint64_t word) noexcept { return static_cast<uint32_t>(word >> 1); }
// The last generation a slot can take: once let go at it, the slot is
// retired, as a next generation would give values handed out before.
constexpr uint32_t kLastGeneration = UINT32_MAX;

// The kinds whose objects run a thread of their own (few: a fixed set).
constexpr size_t kThreadKinds = 4;
constinit std::atomic<HandleKind> threadKinds[kThreadKinds] = {};

// Set when the library is being unloaded. At dlclose the library's
// destructor functions run first, and only then the tear-downs of its static
// objects (the run-time's last destructor step runs those); at exit every
// tear-down registered with the run-time runs first (the host's exit
// handlers among them), and the destructor functions only afterwards. So
// the table's tear-down finds the mark set at unload and not at exit.
constinit std::atomic<bool> unloading{false};

__attribute__((destructor)) void markUnloading() noexcept { unloading.store(true, std::memory_order_release); }

// Whether an unload can be told from the process's end (the order above).
constexpr bool unloadIsKnown() noexcept {
#if defined(__GLIBC__) && defined(__ELF__)
  return true;
#else
  return false;
#endif
}

// Whether the table's tear-down runs because the library is being unloaded.
// Where that order is not known, every end is taken for an unload.
bool atUnload() noexcept { return !unloadIsKnown() || unloading.load(std::memory_order_acquire); }

// At exit: the library stays mapped until the process ends, also when a
// host's later exit handler unloads it, so that no thread of an object kept
// runs unmapped code and what is kept stays reachable. At most once.
void keepLibraryLoaded() noexcept {
  static std::atomic<bool> kept{false};
  if (kept.exchange(true, std::memory_order_acq_rel)) {
    return;
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&keepLibraryLoaded), &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] != '\0') {
    (void)dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);  // never closed
  }
}

bool runsAThread(HandleKind kind) noexcept {
  for (const auto& known : threadKinds) {
    if (known.load(std::memory_order_acquire) == kind) {
      return true;
    }
  }
  return false;
}

// An owner's index and generation, as its slots record it.
constexpr uint64_t ownerMark(uint32_t index, uint32_t generation) noexcept {
  return (static_cast<uint64_t>(index) << 32) | generation;
}

// The key whose destructor is a thread's end step: made as the library
// loads, so that no call makes it.
pthread_key_t threadEndKey;
constinit std::atomic<bool> threadEndKeyMade{false};

void deleteThreadEndKey() noexcept {
  if (threadEndKeyMade.exchange(false, std::memory_order_acq_rel)) {
    pthread_key_delete(threadEndKey);
  }
}

// For tests: a function called at a step of the table's work (null:
// nothing), with the context it was set with.
struct PauseForTesting {
  std::atomic<void (*)(void*, int)> pause{nullptr};
  std::atomic<void*> context{nullptr};

  void set(void (*function)(void*, int), void* with) noexcept {
    context.store(with, std::memory_order_release);
    pause.store(function, std::memory_order_release);
  }
  void at(int step) const noexcept {
    if (void (*const function)(void*, int) = pause.load(std::memory_order_acquire)) [[unlikely]] {
      function(context.load(std::memory_order_acquire), step);
    }
  }
};
// What a close calls as it looks at a call in flight, and what a lookup
// without a block calls before it reads the slot, before it pins and after.
constinit PauseForTesting scanPause;
constinit PauseForTesting blocklessLookUpPause;

// What a thread without a block shows while it is in a call: the owners it
// reached, each once (past kPinsPerThread of them, the count of such calls
// that may reach any owner), and when it tries for a block again.
constexpr uint32_t kPinsPerThread = 4;
constexpr uint16_t kLookupsBeforeRetry = 64;
constexpr size_t kTakenBlocksPerLook = 4;
struct BlocklessCall {
  uint32_t pins[kPinsPerThread];
  uint64_t letGoSeen;            // blocks let go of when the last try found none
  uint16_t lookupsBeforeRetry;   // lookups after which it tries all the same
  uint8_t pinCount;
  bool pinnedAny;
  bool inCall;                   // counted in blocklessInCall
  bool attachFailed;
  bool letGoAtEnd;               // a pin taken back may have held back a close
};
constinit __thread BlocklessCall blocklessCall __attribute__((tls_model("initial-exec"))) = {};
// Threads without a block that are in a call, and those of them that reached
// more owners than they have room to show.
constinit std::atomic<uint32_t> blocklessInCall{0};
constinit std::atomic<uint32_t> blocklessAnyOwner{0};

class HandleTable {
 public:
  static HandleTable& instance() {
    // Never destroyed (handles may be closed from static destructors), and
    // kept in the library's own storage.
    alignas(HandleTable) static unsigned char storage[sizeof(HandleTable)];
    static HandleTable* const table = new (storage) HandleTable;
    return *table;
  }

  // The slot behind an index, or null for one never made.
  static Slot* slotAt(uint32_t index) noexcept {
    return index < slotCount.load(std::memory_order_acquire) ? &slotOf(index) : nullptr;
  }

  // The slot of an index known to be in use (under the lock).
  Slot& slotRef(uint32_t index) const noexcept {
    Slot* slot = slotAt(index);
    if (slot == nullptr) {
      __builtin_unreachable();
    }
    return *slot;
  }

  // ---- owners

  void* openOwned(HandleKind kind, void* object, Keeper& keeper) {
    std::lock_guard lock(mutex_);
    const uint32_t index = takeSlot();
    Slot& slot = slotRef(index);
    const uint32_t generation = generationOf(slot.word.load(std::memory_order_relaxed));
    slot.isOwner = true;
    slot.firstContext = kNoSlot;
    slot.opened = ++opened_;
    slot.keeper = std::move(keeper);
    publish(slot, kind, object, ownerMark(index, generation), generation);
    return encode(index, generation);
  }

  bool close(void* handle, HandleKind kind) noexcept {
    std::unique_lock lock(mutex_);
    const uint32_t index = liveOwnerIndex(handle);
    if (index == kNoSlot) {
      return false;
    }
    Slot& slot = slotRef(index);
    if (kind != nullptr && slot.kind.load(std::memory_order_relaxed) != kind) {
      return false;
    }
    closeOwner(index);
    letGoOfWaiting(lock);
    return true;
  }

  // A call that began before a close whose object waits has ended.
  void afterWaitedCall() noexcept {
    std::unique_lock lock(mutex_);
    letGoOfWaiting(lock);
  }

  // ---- context objects

  void noteContext(void* ownerHandle, HandleKind kind, void* object) {
    std::lock_guard lock(mutex_);
    const uint32_t ownerIndex = liveOwnerIndex(ownerHandle);
    if (ownerIndex == kNoSlot) {
      refuseHandle();
    }
    if (object == nullptr || findContext(kind, object) != kNoSlot) {
      return;
    }
    // The record is the slot itself, found through the slots' own chains:
    // noting takes no memory beyond a slot of the table's reserved space.
    const uint32_t index = takeSlot();
    linkContext(ownerIndex, index, kind, object);
    uint32_t& bucket = contextBuckets_[bucketOf(kind, object)];
    slotRef(index).nextSameBucket = bucket;
    bucket = index;
  }

  void* contextHandle(HandleKind kind, void* object) {
    std::lock_guard lock(mutex_);
    const uint32_t index = findContext(kind, object);
    if (index == kNoSlot) {
      refuseHandle();
    }
    const uint64_t word = slotAt(index)->word.load(std::memory_order_relaxed);
    return encode(index, generationOf(word));
  }

  // ---- threads

  // A block for the calling thread, or null when none is to be had: a free
  // one, else one whose thread ended, or is still taken by a thread that
  // ended without the thread-end step, and is gone (the kernel no longer
  // knows its id). Takes no lock and no memory: every block is the table's
  // own, and each is taken by compare-and-swap on its holder word, so that a
  // walk over the blocks under the lock sees it either free or taken, and a
  // close looks only at what the thread shows in it after it was taken (the
  // call then reads its slot again). A thread that found none tries again
  // whenever a thread has ended since, and after every kLookupsBeforeRetry
  // lookups, when it also looks at a few blocks still taken.
  ThreadBlock* attachThread() noexcept {
    const uint64_t letGo = blocksLetGo_.load(std::memory_order_acquire);
    const bool everyBlock = !blocklessCall.attachFailed || --blocklessCall.lookupsBeforeRetry == 0;
    if (!everyBlock && letGo == blocklessCall.letGoSeen) {
      return nullptr;
    }
    const auto self = static_cast<uint32_t>(gettid());
    for (ThreadBlock& block : blocks_) {
      uint64_t holder = block.holder.load(std::memory_order_relaxed);
      if (holdingOf(holder) == Holding::kFree && claim(block, holder, self)) {
        return attachTo(block);
      }
    }
    // Each thread that ended frees the blocks of those that ended before it
    // and are gone, so that a block of a thread that ended is rarely left
    // here. The blocks are looked at from where the last look stopped, and
    // of those still taken only a few at a time: in a host with more threads
    // than blocks, most of them run.
    const size_t first = nextToLookAt_.load(std::memory_order_relaxed);
    size_t takenLooks = everyBlock ? kTakenBlocksPerLook : 0;
    size_t lookedAt = first;
    for (size_t i = 0; i < kThreadBlocks; ++i) {
      const size_t at = (first + i) % kThreadBlocks;
      ThreadBlock& block = blocks_[at];
      uint64_t holder = block.holder.load(std::memory_order_acquire);
      const Holding state = holdingOf(holder);
      if (state == Holding::kTaken) {
        if (takenLooks == 0) {
          continue;
        }
        --takenLooks;
        lookedAt = (at + 1) % kThreadBlocks;
      }
      if (state != Holding::kFree && !threadRuns(holderThread(holder)) && claim(block, holder, self)) {
        nextToLookAt_.store((at + 1) % kThreadBlocks, std::memory_order_relaxed);
        return attachTo(takeOver(block));
      }
    }
    nextToLookAt_.store(lookedAt, std::memory_order_relaxed);
    if (everyBlock) {
      blocklessCall.lookupsBeforeRetry = kLookupsBeforeRetry;
    }
    blocklessCall.attachFailed = true;
    blocklessCall.letGoSeen = letGo;
    return nullptr;
  }

  // Takes the block whose holder word still reads holder for the thread: a
  // word read earlier no longer matches once the block has changed hands
  // since, also where the same thread id came back.
  static bool claim(ThreadBlock& block, uint64_t& holder, uint32_t thread) noexcept {
    return block.holder.compare_exchange_strong(holder,
                                                holderWord(handoversOf(holder) + 1, Holding::kTaken, thread),
                                                std::memory_order_acquire, std::memory_order_relaxed);
  }

  // A block taken from a thread that is gone: what it still showed goes. A
  // thread gone inside a call (it never withdrew) held up the closes that
  // waited for that call: they go now.
  ThreadBlock& takeOver(ThreadBlock& block) noexcept {
    block.shownCount.store(0, std::memory_order_relaxed);
    block.calls.fetch_add(1, std::memory_order_acq_rel);
    if (block.active.exchange(0, std::memory_order_acq_rel) != 0 &&
        newestWaiting.load(std::memory_order_acquire) != 0) {
      afterWaitedCall();
    }
    return block;
  }

  // A taken block made the calling thread's.
  ThreadBlock* attachTo(ThreadBlock& block) noexcept {
    // Without the thread's end step (no key to be had that takes no memory)
    // the block stays taken until its thread is gone, where a look at the
    // taken blocks finds it.
    if (threadEndKeyMade.load(std::memory_order_acquire)) {
      (void)pthread_setspecific(threadEndKey, &block);
    }
    blocklessCall.attachFailed = false;
    threadBlock = &block;
    return &block;
  }

  // At the end of a thread. Its block stays its own until the thread is
  // gone: code that runs after this (a host's own thread-end code) may still
  // call, and must not share a block with a thread that takes it meanwhile.
  static void detachThread(void* ended) noexcept {
    auto& block = *static_cast<ThreadBlock*>(ended);
    // A thread that ended inside a call (pthread_exit) is in no call now.
    block.shownCount.store(0, std::memory_order_relaxed);
    const bool wasInCall = block.active.exchange(0, std::memory_order_acq_rel) != 0;
    uint64_t holder = block.holder.load(std::memory_order_relaxed);
    while (holdingOf(holder) == Holding::kTaken &&
           !block.holder.compare_exchange_weak(
               holder, holderWord(handoversOf(holder) + 1, Holding::kEnded, holderThread(holder)),
               std::memory_order_release, std::memory_order_relaxed)) {
    }
    HandleTable& table = instance();
    table.blocksLetGo_.fetch_add(1, std::memory_order_release);
    if (wasInCall && newestWaiting.load(std::memory_order_acquire) != 0) {
      table.afterWaitedCall();
    }
    table.freeBlocksOfGoneThreads(block, holderThread(holder));
  }

  // Frees the blocks of threads that ended before and are gone, so that a
  // thread's first call finds a free one without asking the kernel: run as a
  // thread ends, for the threads that ended before it.
  void freeBlocksOfGoneThreads(const ThreadBlock& own, uint32_t self) noexcept {
    for (ThreadBlock& block : blocks_) {
      uint64_t holder = block.holder.load(std::memory_order_acquire);
      if (&block == &own || holdingOf(holder) != Holding::kEnded || threadRuns(holderThread(holder)) ||
          !claim(block, holder, self)) {
        continue;
      }
      takeOver(block);
      freeBlock(block);
    }
  }

  // Frees a block that no thread uses (taken by the calling thread, or under
  // the table's lock).
  void freeBlock(ThreadBlock& block) noexcept {
    block.active.store(0, std::memory_order_relaxed);
    block.shownCount.store(0, std::memory_order_relaxed);
    // The next holder's calls count on from here (it reads the count after
    // taking the block, which it sees let go of after this).
    block.calls.fetch_add(1, std::memory_order_relaxed);
    const uint64_t holder = block.holder.load(std::memory_order_relaxed);
    block.holder.store(holderWord(handoversOf(holder) + 1, Holding::kFree, 0), std::memory_order_release);
    blocksLetGo_.fetch_add(1, std::memory_order_release);
  }

  // Whether a thread of this process runs with that id.
  static bool threadRuns(uint32_t thread) noexcept {
    const int saved = errno;
    const bool runs =
        syscall(SYS_tgkill, getpid(), static_cast<pid_t>(thread), 0) == 0 || errno != ESRCH;
    errno = saved;
    return runs;
  }

  // ---- calls on threads without a block

  // Shows the call of a thread without a block in the owner's slot (once
  // per owner and outermost call; past the thread's room for owners, in the
  // count of such calls that may reach any owner). The first shows the
  // thread in a call.
  // What a pin added: nothing (the call showed the owner already), the
  // owner's slot, or the count of calls that may reach any owner.
  enum class Pinned { kNothing, kSlot, kAny };
  static Pinned pinOwner(uint64_t owner) noexcept {
    BlocklessCall& call = blocklessCall;
    if (!call.inCall) {
      call.inCall = true;
      blocklessInCall.fetch_add(1, std::memory_order_seq_cst);
    }
    const auto index = static_cast<uint32_t>(owner >> 32);
    for (uint32_t i = 0; i < call.pinCount; ++i) {
      if (call.pins[i] == index) {
        return Pinned::kNothing;
      }
    }
    if (call.pinCount < kPinsPerThread) {
      slotOf(index).pins.fetch_add(1, std::memory_order_seq_cst);
      call.pins[call.pinCount++] = index;
      return Pinned::kSlot;
    }
    if (!call.pinnedAny) {
      call.pinnedAny = true;
      blocklessAnyOwner.fetch_add(1, std::memory_order_seq_cst);
      return Pinned::kAny;
    }
    return Pinned::kNothing;
  }

  // A lookup refused after its pin takes the pin back: the slot it pinned
  // may already be another owner's, which the call never reached. A close
  // that saw the pin meanwhile is let go of as the outermost call ends.
  static void unpinRefused(Pinned pinned) noexcept {
    BlocklessCall& call = blocklessCall;
    if (pinned == Pinned::kSlot) {
      Slot& slot = slotOf(call.pins[--call.pinCount]);
      if (slot.pins.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
          slot.waiting.load(std::memory_order_seq_cst) != 0) {
        call.letGoAtEnd = true;
      }
    } else if (pinned == Pinned::kAny) {
      call.pinnedAny = false;
      if (blocklessAnyOwner.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
          newestWaiting.load(std::memory_order_seq_cst) != 0) {
        call.letGoAtEnd = true;
      }
    }
  }

  // The outermost call of a thread without a block has ended: its owners
  // are let go of. Whether a closed one waited for the last call on it.
  static bool unpinOwners() noexcept {
    BlocklessCall& call = blocklessCall;
    bool waitedFor = std::exchange(call.letGoAtEnd, false);
    for (uint32_t i = 0; i < call.pinCount; ++i) {
      Slot& owner = slotOf(call.pins[i]);
      if (owner.pins.fetch_sub(1, std::memory_order_seq_cst) == 1) {
        waitedFor |= owner.waiting.load(std::memory_order_seq_cst) != 0;
      }
    }
    call.pinCount = 0;
    if (call.pinnedAny) {
      call.pinnedAny = false;
      waitedFor |= blocklessAnyOwner.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
                   newestWaiting.load(std::memory_order_seq_cst) != 0;
    }
    return waitedFor;
  }

  // After unpinOwners (and what the last call on an owner let go of): the
  // thread is in no call.
  static void endBlocklessCall() noexcept {
    blocklessCall.inCall = false;
    blocklessInCall.fetch_sub(1, std::memory_order_release);
  }

  // ---- unload and exit

  // At an unload: every open handle is refused from now on (a host may
  // unload while other threads still call). The objects that open handles
  // keep (a host may unload without closing its sessions) stay as they are,
  // kept and still referenced to the process's end; those that run a thread
  // of their own are let go of instead, newest first, so that no such thread
  // outlives the library's code. The table's memory is freed when no other
  // thread can touch it: a thread that holds a block may be anywhere in a
  // call, so the blocks and the slots stay, and those threads' calls are
  // refused. Run once more as the library's last step (final): the memory
  // goes if those threads have ended meanwhile, or, at an unload, are in no
  // call now (a host's idle thread costs nothing at each load and unload),
  // else it stays for the process's end to take, and the key goes with the
  // library.
  void closeAll(bool final) noexcept {
    std::unique_lock lock(mutex_);
    const uint32_t made = slotCount.load(std::memory_order_relaxed);
    // Room is made only for owners that stay (nothing is allocated, and so
    // nothing left behind at an unload, when none does).
    uint32_t staying = 0;
    for (uint32_t index = 0; index < made; ++index) {
      const Slot& slot = slotRef(index);
      if (slot.isOwner && (slot.word.load(std::memory_order_relaxed) & 1) != 0 &&
          !runsAThread(slot.kind.load(std::memory_order_relaxed))) {
        ++staying;
      }
    }
    const bool keeping = staying == 0 || reserveKept(staying);
    for (uint32_t index = 0; index < made; ++index) {
      const Slot& slot = slotRef(index);
      if (slot.isOwner && (slot.word.load(std::memory_order_relaxed) & 1) != 0) {
        if (runsAThread(slot.kind.load(std::memory_order_relaxed))) {
          closeOwner(index);
        } else if (keeping) {
          keepOwner(index);
        } else {
          keepOwnerInItsSlot(index);
        }
      }
    }
    letGoOfWaiting(lock);
    if (!lock.owns_lock()) {
      lock.lock();
    }
    if (waitingHead_ == kNoSlot && !keptInSlots_ && !anotherThreadMayTouchTheTable(final)) {
      releaseMemory();
      return;
    }
    // Otherwise a call still runs, or may begin: what it uses, and the table,
    // stay. Threads that have ended by the last step no longer count.
    if (final) {
      deleteThreadEndKey();
    }
  }

  // At the process's end: nothing is refused and nothing goes; a host's
  // later exit handler may still call on, or close, what it left open. The
  // slots are mapped memory that a leak check does not look through: a weak
  // reference to every open owner's object, in the library's own memory,
  // keeps what is still open reachable to the end without keeping it alive
  // past a later close. The library stays mapped to the end, also when a
  // later exit handler unloads it: objects that run a thread may be open, and
  // what the library keeps at exit stays reachable.
  void keepServing() noexcept {
    {
      std::lock_guard lock(mutex_);
      const uint32_t made = slotCount.load(std::memory_order_relaxed);
      size_t open = 0;
      for (uint32_t index = 0; index < made; ++index) {
        const Slot& slot = slotRef(index);
        if (slot.isOwner && (slot.word.load(std::memory_order_relaxed) & 1) != 0) {
          ++open;
        }
      }
      try {
        if (watched_ != nullptr) {
          watched_->clear();
        }
        if (open != 0) {
          if (watched_ == nullptr) {
            watched_ = new std::vector<Keeper::Watch>;
          }
          watched_->reserve(open);
          for (uint32_t index = 0; index < made; ++index) {
            const Slot& slot = slotRef(index);
            if (slot.isOwner && (slot.word.load(std::memory_order_relaxed) & 1) != 0) {
              watched_->push_back(slot.keeper.watch());  // reserved
            }
          }
        }
      } catch (...) {
        // Without room for the references, what is open stays all the same.
      }
    }
    keepLibraryLoaded();  // without the table's lock: the loader takes its own
  }

  // Room for the keepers of every live owner; false when there is none to
  // be had (the owners then stay kept in their slots).
  bool reserveKept(uint32_t made) noexcept {
    try {
      if (kept_ == nullptr) {
        kept_ = new std::vector<Keeper>;
      }
      kept_->reserve(kept_->size() + made);
      return true;
    } catch (...) {
      return false;
    }
  }

  // Marks a live owner and the context slots it handed out closed.
  Slot& markOwnerClosed(uint32_t index) noexcept {
    Slot& slot = slotRef(index);
    slot.word.store(closedWord(generationOf(slot.word.load(std::memory_order_relaxed))), std::memory_order_seq_cst);
    --live_;
    for (uint32_t context = slot.firstContext; context != kNoSlot;) {
      const uint32_t next = slotRef(context).nextContext;
      retireContext(context);
      context = next;
    }
    slot.firstContext = kNoSlot;
    return slot;
  }

  // A live owner refused from now on, with the context slots it handed out;
  // its object is kept, never let go of.
  void keepOwner(uint32_t index) noexcept {
    Slot& slot = markOwnerClosed(index);
    kept_->push_back(std::move(slot.keeper));  // reserved
    slot.isOwner = false;
  }

  // As keepOwner, without room for its keeper elsewhere: the keeper stays in
  // the slot, which is never used again, and the table's memory stays.
  void keepOwnerInItsSlot(uint32_t index) noexcept {
    markOwnerClosed(index);
    keptInSlots_ = true;
  }

  // ---- fork

  // The child of a fork gets the table unlocked (the forking thread holds the
  // lock across the fork) and in no call of the threads that it has not.
  static void beforeFork() noexcept { instance().mutex_.lock(); }
  static void afterForkInParent() noexcept { instance().mutex_.unlock(); }
  static void afterForkInChild() noexcept {
    HandleTable& table = instance();
    for (ThreadBlock& block : table.blocks_) {
      if (&block == threadBlock) {
        const uint64_t holder = block.holder.load(std::memory_order_relaxed);
        block.holder.store(
            holderWord(handoversOf(holder) + 1, holdingOf(holder), static_cast<uint32_t>(gettid())),
            std::memory_order_relaxed);
      } else {
        table.freeBlock(block);
      }
    }
    // Only this thread's calls without a block go on in the child.
    const uint32_t made = slotCount.load(std::memory_order_relaxed);
    for (uint32_t index = 0; index < made; ++index) {
      slotOf(index).pins.store(0, std::memory_order_relaxed);
    }
    const BlocklessCall& call = blocklessCall;
    for (uint32_t i = 0; i < call.pinCount; ++i) {
      slotOf(call.pins[i]).pins.fetch_add(1, std::memory_order_relaxed);
    }
    blocklessAnyOwner.store(call.pinnedAny ? 1 : 0, std::memory_order_relaxed);
    blocklessInCall.store(call.inCall ? 1 : 0, std::memory_order_relaxed);
    table.mutex_.unlock();
  }

  // For tests: the slot that the next handle takes gets the generation.
  void setNextGeneration(uint32_t generation) {
    std::lock_guard lock(mutex_);
    if (freeHead_ == kNoSlot) {
      freeSlot(takeSlot());
    }
    slotRef(freeHead_).word.store(closedWord(generation), std::memory_order_relaxed);
  }

  void lockForTesting() { mutex_.lock(); }
  void unlockForTesting() { mutex_.unlock(); }

  size_t live() {
    std::lock_guard lock(mutex_);
    return live_;
  }

 private:
  // Live context slots by (family, object): each bucket heads a chain of
  // slots through Slot::nextSameBucket.
  static constexpr uint32_t kContextBucketBits = 14;
  static size_t bucketOf(HandleKind kind, const void* object) noexcept {
    const uint64_t key = reinterpret_cast<uintptr_t>(object) ^ (reinterpret_cast<uintptr_t>(kind) << 1);
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kContextBucketBits));
  }

  // The live context slot of (kind, object), or kNoSlot.
  uint32_t findContext(HandleKind kind, const void* object) const noexcept {
    for (uint32_t index = contextBuckets_[bucketOf(kind, object)]; index != kNoSlot;) {
      const Slot& slot = slotRef(index);
      if (slot.kind.load(std::memory_order_relaxed) == kind && slot.object.load(std::memory_order_relaxed) == object) {
        return index;
      }
      index = slot.nextSameBucket;
    }
    return kNoSlot;
  }

  // A chunk of slots, mapped when the first of its slots is made.
  static constexpr size_t kChunkBytes = size_t{kSlotsPerChunk} * sizeof(Slot);

  HandleTable() noexcept {
    tableMade.store(true, std::memory_order_relaxed);
    std::fill(std::begin(contextBuckets_), std::end(contextBuckets_), kNoSlot);
#if !defined(VQ_HANDLES_TSAN)
    asymmetricBarrier.store(syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0,
                            std::memory_order_relaxed);
#endif
    // Unregistered when the library is unloaded. Without it (out of memory)
    // a fork is as safe as it ever was.
    (void)pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild);
  }

  // Whether a thread other than the calling one may still touch the table's
  // memory (under the lock). Before the library's last step, any thread that
  // holds a block: it may be in a call or begin one at any time, and the
  // library's own threads run until their objects stop them. At the last
  // step of an unload every thread of the library has been stopped and the
  // library's code goes with its tear-down: a host's thread that holds a
  // block touches it only from a call it is in now (one that has not yet
  // withdrawn from its block). A thread that called before and is in no call
  // now never reaches this table again: after a new load its thread storage
  // is made afresh. Where an unload cannot be told from the process's end
  // (every end is taken for an unload while the host's threads go on
  // calling), any thread that holds a block still may.
  bool anotherThreadMayTouchTheTable(bool final) noexcept {
    const bool lastStepOfAnUnload = final && unloadIsKnown();
    if (lastStepOfAnUnload) {
      // A call that began before this shows in its block now.
      (void)closerBarrier();
    }
    // A thread without a block in a call (this one's own included: its call
    // still lets go of its owners as it returns).
    if (blocklessInCall.load(std::memory_order_seq_cst) != 0) {
      return true;
    }
    for (const ThreadBlock& block : blocks_) {
      const uint64_t holder = block.holder.load(std::memory_order_acquire);
      if (&block == threadBlock || holdingOf(holder) == Holding::kFree || !threadRuns(holderThread(holder))) {
        continue;
      }
      if (!lastStepOfAnUnload || block.active.load(kCheck) != 0) {
        return true;
      }
    }
    return false;
  }

  // The index of the live slot that handle names, or kNoSlot.
  uint32_t liveIndex(void* handle) const noexcept {
    const uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
    if ((value >> kTagShift) != kTagBits) {
      return kNoSlot;
    }
    const uint32_t index = static_cast<uint32_t>(value) & kIndexMask;
    const Slot* slot = slotAt(index);
    if (slot == nullptr ||
        slot->word.load(std::memory_order_relaxed) != liveWord(static_cast<uint32_t>(value >> kIndexBits))) {
      return kNoSlot;
    }
    return index;
  }

  uint32_t liveOwnerIndex(void* handle) const noexcept {
    const uint32_t index = liveIndex(handle);
    return index != kNoSlot && slotAt(index)->isOwner ? index : kNoSlot;
  }

  // A free slot (its word holds the generation it will take, not live).
  uint32_t takeSlot() {
    if (freeHead_ != kNoSlot) {
      const uint32_t index = freeHead_;
      freeHead_ = slotAt(index)->nextFree;
      return index;
    }
    const uint32_t made = slotCount.load(std::memory_order_relaxed);
    if (made == kMaxSlots) {
      throw std::bad_alloc();
    }
    std::atomic<Slot*>& chunk = slotChunks[made >> kChunkBits];
    Slot* base = chunk.load(std::memory_order_relaxed);
    if (base == nullptr) {
      // Tried again by the next open when it cannot be mapped now.
      void* mapped = mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
      }
      base = static_cast<Slot*>(mapped);
      chunk.store(base, std::memory_order_release);
    }
    Slot* slot = new (base + (made & (kSlotsPerChunk - 1))) Slot;
    slot->word.store(closedWord(firstGeneration_), std::memory_order_relaxed);
    slotCount.store(made + 1, std::memory_order_release);
    return made;
  }

  void freeSlot(uint32_t index) noexcept {
    Slot& slot = slotRef(index);
    slot.nextFree = freeHead_;
    freeHead_ = index;
  }

  // Fills a taken slot and makes it live. The fields are stored before the
  // word, with release: a call that reads a field of the slot's next use sees
  // the word moved on when it checks it again.
  void publish(Slot& slot, HandleKind kind, void* object, uint64_t owner, uint32_t generation) noexcept {
    slot.kind.store(kind, std::memory_order_release);
    slot.object.store(object, std::memory_order_release);
    slot.owner.store(owner, std::memory_order_release);
    slot.word.store(liveWord(generation), std::memory_order_release);
    ++live_;
  }

  // A taken slot made the live context of the owner's object.
  void linkContext(uint32_t ownerIndex, uint32_t index, HandleKind kind, void* object) noexcept {
    Slot& owner = slotRef(ownerIndex);
    Slot& slot = slotRef(index);
    slot.nextContext = owner.firstContext;
    owner.firstContext = index;
    const uint32_t generation = generationOf(slot.word.load(std::memory_order_relaxed));
    slot.isOwner = false;
    publish(slot, kind, object, owner.owner.load(std::memory_order_relaxed), generation);
  }

  void retireContext(uint32_t index) noexcept {
    Slot& slot = slotRef(index);
    uint32_t* link =
        &contextBuckets_[bucketOf(slot.kind.load(std::memory_order_relaxed), slot.object.load(std::memory_order_relaxed))];
    while (*link != index) {
      link = &slotRef(*link).nextSameBucket;
    }
    *link = slot.nextSameBucket;
    slot.nextSameBucket = kNoSlot;
    letGoOfSlot(index);
    --live_;
  }

  // A slot no handle names any more: it takes its next generation and serves
  // again, or, at the last generation, stays closed for good.
  void letGoOfSlot(uint32_t index) noexcept {
    Slot& slot = slotRef(index);
    const uint32_t generation = generationOf(slot.word.load(std::memory_order_relaxed));
    if (generation == kLastGeneration) {
      slot.word.store(closedWord(generation), std::memory_order_release);
      return;
    }
    slot.word.store(closedWord(generation + 1), std::memory_order_release);
    freeSlot(index);
  }

  // Marks a live owner and the context slots it handed out closed; the
  // owner then waits for the calls that may still use it.
  void closeOwner(uint32_t index) noexcept {
    markOwnerClosed(index);
    wait(index);
  }

  // A closed owner waits for the calls that began before its close; those
  // that begin after it cannot reach it (its slots read closed).
  void wait(uint32_t index) noexcept {
    Slot& slot = slotRef(index);
    slot.waitEpoch = epoch.load(std::memory_order_relaxed) + 1;
    slot.nextWaiting = waitingHead_;
    waitingHead_ = index;
    // Shown before the barrier that follows, as the epoch is: a call that
    // the scan does not see withdrawn sees its owner waiting as it returns.
    slot.waiting.store(slot.owner.load(std::memory_order_relaxed), std::memory_order_seq_cst);
    if (slot.waitEpoch > newestWaiting.load(std::memory_order_relaxed)) {
      newestWaiting.store(slot.waitEpoch, std::memory_order_seq_cst);
    }
    epochOwed_ = true;
  }

  // Lets go of every waiting owner that no call can still use, newest first
  // (a handle opened on a session's companion goes before that session);
  // their objects go without the lock, as their destruction may close
  // handles of its own. Returns with the lock let go of where it let go of
  // objects.
  void letGoOfWaiting(std::unique_lock<std::mutex>& lock) noexcept {
    for (;;) {
      if (epochOwed_) {
        // Every thread passes a barrier after the slots were marked: a call
        // that the scan below does not see reads them closed.
        if (!closerBarrier()) {
          return;  // kept until a later barrier succeeds
        }
        epoch.store(epoch.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        epochOwed_ = false;
      }
      constexpr size_t kBatch = 8;
      std::pair<uint64_t, Keeper> released[kBatch];
      size_t count = 0;
      uint64_t newest = 0;
      uint32_t* link = &waitingHead_;
      while (*link != kNoSlot) {
        Slot& slot = slotRef(*link);
        if (count < kBatch && !callsUsing(slot.owner.load(std::memory_order_relaxed), slot.waitEpoch)) {
          const uint32_t index = *link;
          *link = slot.nextWaiting;
          released[count].first = slot.opened;
          released[count].second = reclaim(index);
          ++count;
        } else {
          newest = std::max(newest, slot.waitEpoch);
          link = &slot.nextWaiting;
        }
      }
      newestWaiting.store(newest, std::memory_order_seq_cst);
      if (count == 0) {
        return;
      }
      lock.unlock();
      for (size_t left = count; left > 0; --left) {
        size_t latest = 0;
        for (size_t i = 1; i < left; ++i) {
          if (released[i].first > released[latest].first) latest = i;
        }
        std::swap(released[latest], released[left - 1]);
        released[left - 1].second.reset();
      }
      // Those left waiting wait for calls that let go of them as they return
      // (a close made meanwhile, by a destruction among them, saw to its
      // own): the lock is taken again only for a batch that was full.
      if (count < kBatch) {
        return;
      }
      lock.lock();
    }
  }

  // A closed owner that no call uses: its slot is freed, its keeper returned.
  Keeper reclaim(uint32_t index) noexcept {
    Slot& slot = slotRef(index);
    slot.waiting.store(0, std::memory_order_relaxed);
    Keeper keeper = std::move(slot.keeper);
    slot.isOwner = false;
    slot.nextWaiting = kNoSlot;
    letGoOfSlot(index);
    return keeper;
  }

  // After slots were marked closed: every call that read them live shows in
  // its thread's block where callsUsing looks. False when that cannot be
  // made sure of.
  bool closerBarrier() noexcept {
#if !defined(VQ_HANDLES_TSAN)
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (asymmetricBarrier.load(std::memory_order_relaxed)) {
      if (syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) {
        return true;
      }
      // A child made by fork() starts unregistered.
      return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0 &&
             syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
    }
#endif
    return true;
  }

  // Whether a thread is in a call that began before the epoch and may use
  // the owner; calls on threads without a block, whenever they began.
  bool callsUsing(uint64_t owner, uint64_t before) const noexcept {
    if (slotOf(static_cast<uint32_t>(owner >> 32)).pins.load(std::memory_order_seq_cst) != 0 ||
        blocklessAnyOwner.load(std::memory_order_seq_cst) != 0) {
      return true;
    }
    for (const ThreadBlock& block : blocks_) {
      if (callUses(block, owner, before)) {
        return true;
      }
    }
    return false;
  }

  // Whether the block shows a call that began before the epoch and may use
  // the owner. Its epoch and its owners are read between two reads of the
  // block's count of calls: where the count moved on, the call read has
  // ended (or showed nothing yet) and the block is read again. A call that
  // has ended, or began after, needs no second read: a thread's calls begin
  // at epochs that never go back.
  static bool callUses(const ThreadBlock& block, uint64_t owner, uint64_t before) noexcept {
    for (;;) {
      const uint64_t call = block.calls.load(kCheck);
      const uint64_t began = block.active.load(kCheck);
      if (began == 0 || began >= before) {
        return false;
      }
      scanPause.at(0);
      const uint32_t count = block.shownCount.load(kCheck);
      bool uses = count == kAnyOwners;
      for (uint32_t i = 0; i < count && i < kOwnersPerBlock; ++i) {
        uses |= block.shown[i].load(kCheck) == owner;
      }
#if !defined(VQ_HANDLES_TSAN)
      std::atomic_thread_fence(std::memory_order_acquire);  // the race detector's build orders by seq_cst
#endif
      if (block.calls.load(kCheck) == call) {
        return uses;
      }
    }
  }

  // The slots go; the blocks stay the table's (threads that hold one keep
  // it), the calling thread's is freed.
  void releaseMemory() noexcept {
    const uint32_t made = slotCount.exchange(0, std::memory_order_acq_rel);
    for (uint32_t index = 0; index < made; ++index) {
      slotOf(index).~Slot();
    }
    for (std::atomic<Slot*>& chunk : slotChunks) {
      if (Slot* base = chunk.exchange(nullptr, std::memory_order_acq_rel)) {
        munmap(base, kChunkBytes);
      }
    }
    freeHead_ = kNoSlot;
    std::fill(std::begin(contextBuckets_), std::end(contextBuckets_), kNoSlot);
    deleteThreadEndKey();
    if (threadBlock != nullptr) {
      freeBlock(*threadBlock);
      threadBlock = nullptr;
    }
  }

  std::mutex mutex_;
  // What open handles kept at unload; never freed.
  std::vector<Keeper>* kept_ = nullptr;
  // What was open at the process's end, watched; never freed.
  std::vector<Keeper::Watch>* watched_ = nullptr;
  // Whether a closed slot still holds what its handle kept (no room for it
  // in kept_): the slots then stay to the process's end.
  bool keptInSlots_ = false;
  uint32_t freeHead_ = kNoSlot;
  // The generation a new slot starts at, drawn for each load of the library:
  // a handle kept by the host across an unload and a new load names no
  // object of the new load (its slots start elsewhere), so it is refused.
  // Below 2^31, so that every slot has half its generations before it is
  // retired.
  const uint32_t firstGeneration_ = drawFirstGeneration();
  static uint32_t drawFirstGeneration() noexcept {
    uint32_t drawn = 0;
    if (getrandom(&drawn, sizeof drawn, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof drawn)) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      drawn = static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(getpid()) << 16;
    }
    return (drawn & 0x7FFFFFFEu) + 1;
  }
  uint64_t opened_ = 0;
  uint32_t waitingHead_ = kNoSlot;  // closed owners waiting for calls, through Slot::nextWaiting
  bool epochOwed_ = false;          // marked slots not yet followed by a barrier and a new epoch
  size_t live_ = 0;
  uint32_t contextBuckets_[size_t{1} << kContextBucketBits];
  // Every block there is; the calling thread's is threadBlock.
  ThreadBlock blocks_[kThreadBlocks];
  // Where the next look for the block of a thread that is gone begins.
  std::atomic<size_t> nextToLookAt_{0};
  // Moves on each time a block is let go of (a thread's end, a free): a
  // thread that found no block looks again once it has moved.
  std::atomic<uint64_t> blocksLetGo_{0};
};

// The location every refused handle reports, as the handle converters of
// every family name it.
constexpr ErrorLocation kRefusedHandle{"HALUtilities/ErrorHandling", 134, "vq8217hal", "vqapalerr_invalidParameter"};

// Made at load: its tear-down is among the library's last. At the process's
// end the table stays as it is, for a host's later exit handlers, with what
// is still open watched once more.
struct TableAtLibraryEnd {
  ~TableAtLibraryEnd() {
    if (!tableMade.load(std::memory_order_relaxed)) {
      // No thread took a block: the thread-end key goes with the library.
      if (atUnload()) {
        deleteThreadEndKey();
      }
      return;
    }
    if (atUnload()) {
      HandleTable::instance().closeAll(true);
    } else {
      HandleTable::instance().keepServing();
    }
  }
} tableAtLibraryEnd;

// The C library keeps a thread's values of its first 32 keys in the thread's
// own record; a value of a later key takes memory of its own at the thread's
// first use of it, which a lookup must not take. A host that made that many
// keys before the library was loaded leaves it without the thread-end step.
constexpr pthread_key_t kKeysWithoutMemory = 32;

struct ThreadEndKeyAtLoad {
  ThreadEndKeyAtLoad() noexcept {
    if (pthread_key_create(&threadEndKey, &HandleTable::detachThread) != 0) {
      return;
    }
    if (threadEndKey >= kKeysWithoutMemory) {
      pthread_key_delete(threadEndKey);
      return;
    }
    threadEndKeyMade.store(true, std::memory_order_release);
  }
} threadEndKeyAtLoad;

}  // namespace

void* openOwnedHandle(HandleKind kind, void* object, std::shared_ptr<void> keeper) {
  if (object == nullptr) {
    refuseHandle();
  }
  Keeper kept(std::move(keeper));
  return HandleTable::instance().openOwned(kind, object, kept);
}

void* detail::openSolelyOwnedHandle(HandleKind kind, void* object, void* owned, void (*destroy)(void*) noexcept) {
  Keeper kept(owned, destroy);  // a refused open destroys it
  if (object == nullptr) {
    refuseHandle();
  }
  return HandleTable::instance().openOwned(kind, object, kept);
}

bool closeHandle(void* handle, HandleKind kind) noexcept {
  return handle != nullptr && HandleTable::instance().close(handle, kind);
}

void noteContextObject(void* owner, HandleKind kind, void* object) {
  HandleTable::instance().noteContext(owner, kind, object);
}

void* contextHandle(HandleKind kind, void* object) {
  if (object == nullptr) {
    return nullptr;
  }
  return HandleTable::instance().contextHandle(kind, object);
}

void detail::refuseAllHandles() noexcept {
  if (tableMade.load(std::memory_order_relaxed)) {
    HandleTable::instance().closeAll(false);
  }
}

void detail::keepServingAtExit() noexcept {
  if (tableMade.load(std::memory_order_relaxed)) {
    HandleTable::instance().keepServing();
  }
}

bool libraryUnloading() noexcept { return atUnload(); }

void letGoOfAtUnload(HandleKind kind) noexcept {
  if (runsAThread(kind)) {
    return;
  }
  for (auto& known : threadKinds) {
    HandleKind empty = nullptr;
    if (known.compare_exchange_strong(empty, kind, std::memory_order_acq_rel) || empty == kind) {
      return;
    }
  }
}

namespace detail {

constinit std::atomic<Slot*> slotChunks[kChunkCount] = {};
constinit std::atomic<uint32_t> slotCount{0};
constinit std::atomic<bool> asymmetricBarrier{false};
constinit std::atomic<uint64_t> epoch{1};
constinit std::atomic<uint64_t> newestWaiting{0};
constinit __thread ThreadBlock* threadBlock __attribute__((tls_model("initial-exec"))) = nullptr;
constinit __thread uint32_t scopesWithoutABlock __attribute__((tls_model("initial-exec"))) = 0;

void refuseHandle() { throwCode(vqapalerr_invalidParameter, &kRefusedHandle); }

void* lookUpWithoutABlock(uint64_t value, HandleKind kind) {
  if (scopesWithoutABlock == 0) {
    throw std::bad_alloc();  // outside a call scope, or the table was torn down inside this call (unload)
  }
  // A handle that does not read live, or names another family's object, is
  // refused with no block: it was closed before this read (a slot reads live
  // for a handle from its opening to its close), or is refused for good.
  const Slot& slot = slotOf(static_cast<uint32_t>(value) & kIndexMask);
  const uint64_t word = liveWord(static_cast<uint32_t>(value >> kIndexBits));
  if (slot.word.load(kCheck) != word || slot.kind.load(std::memory_order_acquire) != kind) {
    refuseHandle();
  }
  if (ThreadBlock* const block = HandleTable::instance().attachThread()) {
    // As a call scope begins; the slot is read again after this.
    (void)beginCall(*block);
    return lookUpInBlock(*block, value, kind);
  }
  blocklessLookUpPause.at(0);
  // Without a block: the call shows in its owner's slot before the slot is
  // read again, so that either the slot still reads live or a close sees the
  // call. It shows only an owner that it reached: what it read is that live
  // use's.
  void* const object = slot.object.load(std::memory_order_acquire);
  const uint64_t owner = slot.owner.load(std::memory_order_acquire);
  if (slot.word.load(kCheck) != word) {
    refuseHandle();
  }
  blocklessLookUpPause.at(1);
  const HandleTable::Pinned pinned = HandleTable::pinOwner(owner);
  blocklessLookUpPause.at(2);
  if (slot.word.load(std::memory_order_seq_cst) != word) {
    HandleTable::unpinRefused(pinned);
    refuseHandle();
  }
  return object;
}

void endScopesWithoutABlock() noexcept {
  if (--scopesWithoutABlock != 0) {
    return;  // an outer scope is still open
  }
  // A thread may have called both without a block and, from a later lookup
  // in the same call, with one: it withdraws from both, then lets go once of
  // what waited for it.
  bool waitedFor = false;
  if (ThreadBlock* const block = threadBlock) {
    const uint64_t began = block->active.load(std::memory_order_relaxed);
    if (began != 0) {
      block->active.store(0, kWithdraw);
      callBarrier();
      waitedFor = began < newestWaiting.load(kCheck) && callWaitedFor(*block);
    }
  }
  const bool withoutABlock = blocklessCall.inCall;
  if (withoutABlock) {
    waitedFor |= HandleTable::unpinOwners();
  }
  if (waitedFor) {
    afterWaitedCall();
  }
  if (withoutABlock) {
    HandleTable::endBlocklessCall();
  }
}

void showAnotherOwner(ThreadBlock& block, uint64_t owner, uint32_t count) noexcept {
  if (count == kAnyOwners) {
    return;
  }
  for (uint32_t i = 1; i < count; ++i) {
    if (block.shown[i].load(std::memory_order_relaxed) == owner) {
      return;
    }
  }
  if (count < kOwnersPerBlock) {
    block.shown[count].store(owner, std::memory_order_relaxed);
    block.shownCount.store(count + 1, kShow);
  } else {
    block.shownCount.store(kAnyOwners, kShow);
  }
  callBarrier();
}

bool callWaitedFor(const ThreadBlock& block) noexcept {
  const uint32_t count = block.shownCount.load(std::memory_order_relaxed);
  if (count == kAnyOwners) {
    return true;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t shown = block.shown[i].load(std::memory_order_relaxed);
    if (slotOf(static_cast<uint32_t>(shown >> 32)).waiting.load(std::memory_order_seq_cst) == shown) {
      return true;
    }
  }
  return false;
}

void setBlocklessLookUpPauseForTesting(void (*pause)(void* context, int step), void* context) noexcept {
  blocklessLookUpPause.set(pause, context);
}

void setScanPauseForTesting(void (*pause)(void* context, int step), void* context) noexcept {
  scanPause.set(pause, context);
}

void setNextGenerationForTesting(uint32_t generation) { HandleTable::instance().setNextGeneration(generation); }

void lockTableForTesting() { HandleTable::instance().lockForTesting(); }

void unlockTableForTesting() { HandleTable::instance().unlockForTesting(); }

void afterWaitedCall() noexcept { HandleTable::instance().afterWaitedCall(); }

}  // namespace detail

size_t openHandleCount() noexcept {
  try {
    return HandleTable::instance().live();
  } catch (...) {
    return 0;
  }
}

}  // namespace vqerr::boundary
