// Handles of the exported functions. A handle is a number, not an address:
// it names one object, and a handle that no longer names a live object is
// refused (-52005) for good, even when a later object takes the same address.
//
// Two sorts of handle:
// - owned: the handle keeps its object (a device session, an RF platform
//   object, a peer-to-peer session, ...); closing the handle lets go of it;
// - context: an object that an owned handle's object handed out for one
//   family (device_getContext). It has one handle per (family, object), the
//   same on every open; the family's close does nothing to it; it is refused
//   once its owner's handle is closed.
//
// A call in flight keeps what it looked up alive: the boundary helpers open a
// call scope, and what a lookup in it finds stays until the thread's
// outermost scope ends. Closing a handle never waits: the owned object goes
// at once where no call in flight reached it, else when the last call that
// began before the close and reached it returns, on that call's thread.
//
// Looking a handle up takes no lock and, on a thread with a block, writes
// only the thread's own memory: the handle names a slot of a table whose
// slots never move; a call scope shows in the thread's own block the epoch
// it began at and the owners its lookups reached; a close marks the slots
// closed, makes every thread pass a barrier, moves the epoch on and lets go
// of the object once no thread is in a call that began before and reached
// its owner.
//
// A thread gets its block on its first lookup of a handle that reads live:
// a null, closed, stale or foreign handle is refused without one. The table
// holds a fixed number of blocks and takes no memory for more: a free one,
// or one whose thread has ended and is gone, is taken by compare-and-swap.
// A thread that finds none (a host with more threads holding blocks at once
// than the table holds) makes its calls without one: it shows each call in
// the slot of the owner that the call reaches, which a close waits on as it
// waits on the blocks.
//
// No lookup takes the table's lock: opens, closes and notes take it, and a
// call that a close waits for takes it once, as it returns, to let go of
// what the close left to it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vqerr::boundary {

// Tells families apart: a handle of one kind is refused by another kind.
using HandleKind = const void*;

template <class T>
HandleKind handleKind() noexcept {
  static const char tag = 0;
  return &tag;
}

// A new handle that owns keeper; object is what lookups give (usually
// keeper.get(), or an interface of it). -52005 for a null object.
void* openOwnedHandle(HandleKind kind, void* object, std::shared_ptr<void> keeper);

namespace detail {
// Takes owned over, also when the open is refused.
void* openSolelyOwnedHandle(HandleKind kind, void* object, void* owned, void (*destroy)(void*) noexcept);
}  // namespace detail

// A new handle that alone owns what owned holds, taken over with no memory
// made to keep it: destroyed when the handle lets go of it, and at once when
// the open is refused.
template <class T>
void* openOwnedHandle(HandleKind kind, void* object, std::unique_ptr<T> owned) {
  return detail::openSolelyOwnedHandle(kind, object, owned.release(),
                                       [](void* kept) noexcept { delete static_cast<T*>(kept); });
}

// Closes an owned handle (of that kind; any kind for null): the owner is let
// go, and every context handle on what it handed out is refused from now on.
// Returns false for a handle that is not an open owned handle (of that kind).
bool closeHandle(void* handle, HandleKind kind = nullptr) noexcept;

// Records that the object of the open owned handle owner handed object out
// for the family kind. -52005 for an owner that is not open; a null object is
// not recorded
// The record takes no memory beyond a slot of the table's reserved space.
void noteContextObject(void* owner, HandleKind kind, void* object);

// The handle of a context object for the family kind: the same value every
// time while its owner is open. A null object gives a null handle; anything
// that is not a live context object of that family is refused (-52005).
void* contextHandle(HandleKind kind, void* object);

// Live handles (owned and context); for tests.
size_t openHandleCount() noexcept;

// ---- the call path

namespace detail {

// A handle is 0x5A in its top byte, zero in bits 52 to 55, the generation
// of its slot in bits 20 to 51 and the slot's index in the low 20 bits. A
// slot's generation moves on each time it is let go, so a value is never
// handed out twice: a slot whose generation would wrap is retired for good.
inline constexpr uint64_t kTagByte = 0x5A;
inline constexpr uint64_t kTagBits = kTagByte << 4;  // bits 52 to 63
inline constexpr uint32_t kTagShift = 52;
inline constexpr uint32_t kIndexBits = 20;
inline constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
inline constexpr uint32_t kMaxSlots = 1u << kIndexBits;
inline constexpr uint32_t kNoSlot = UINT32_MAX;

// A slot's word: its generation and, in the lowest bit, whether it is live
// (an open owner, or a context object whose owner is open).
constexpr uint64_t liveWord(uint32_t generation) noexcept { return (static_cast<uint64_t>(generation) << 1) | 1; }

// What an owner's slot keeps its object by: a share of it, or the object
// itself with what destroys it.
class Keeper {
 public:
  Keeper() noexcept = default;
  explicit Keeper(std::shared_ptr<void> shared) noexcept : shared_(std::move(shared)) {}
  Keeper(void* owned, void (*destroy)(void*) noexcept) noexcept : owned_(owned), destroy_(destroy) {}
  Keeper(Keeper&& other) noexcept
      : shared_(std::move(other.shared_)), owned_(std::exchange(other.owned_, nullptr)), destroy_(other.destroy_) {}
  Keeper& operator=(Keeper&& other) noexcept {
    if (this != &other) {
      reset();
      shared_ = std::move(other.shared_);
      owned_ = std::exchange(other.owned_, nullptr);
      destroy_ = other.destroy_;
    }
    return *this;
  }
  ~Keeper() { reset(); }

  void reset() noexcept {
    shared_.reset();
    if (void* const owned = std::exchange(owned_, nullptr)) {
      destroy_(owned);
    }
  }
  // A reference that does not keep the object: it stays reachable through
  // it, and goes when the keeper lets go.
  struct Watch {
    std::weak_ptr<void> shared;
    const void* owned = nullptr;
  };
  Watch watch() const noexcept { return Watch{shared_, owned_}; }

 private:
  std::shared_ptr<void> shared_;
  void* owned_ = nullptr;
  void (*destroy_)(void*) noexcept = nullptr;
};

struct alignas(64) Slot {
  // Read without the lock by calls; written under the table's lock.
  std::atomic<uint64_t> word{0};
  std::atomic<HandleKind> kind{nullptr};
  std::atomic<void*> object{nullptr};
  std::atomic<uint64_t> owner{0};  // the owner's mark: its index and generation
  // Owners: calls in flight on threads without a block that reached this
  // owner (written by those calls, without the lock).
  std::atomic<uint32_t> pins{0};
  // Closed owners that wait for calls: their mark (0 otherwise), read by a
  // returning call that may be one they wait for.
  std::atomic<uint64_t> waiting{0};

  // Under the table's lock only.
  uint32_t nextFree = kNoSlot;
  bool isOwner = false;
  uint64_t opened = 0;             // owners: order of opening
  Keeper keeper;                   // owners: what keeps the object
  // Owners: the first slot of what they handed out; contexts: the next slot
  // of their owner's (kNoSlot ends the chain). Slots carry the chains, so
  // that noting a context allocates nothing.
  uint32_t firstContext = kNoSlot;
  uint32_t nextContext = kNoSlot;
  uint32_t nextSameBucket = kNoSlot;  // live contexts: the next of their bucket
  uint64_t waitEpoch = 0;          // closed owners: the epoch their close began
  uint32_t nextWaiting = kNoSlot;  // closed owners: the next one waiting
};

// The slots, in chunks mapped as handles need them: a chunk never moves
// while the library is loaded, and a chunk that could not be mapped is tried
// again by the next open. The first slotCount slots are made.
inline constexpr uint32_t kChunkBits = 10;
inline constexpr uint32_t kSlotsPerChunk = 1u << kChunkBits;
inline constexpr uint32_t kChunkCount = kMaxSlots / kSlotsPerChunk;
extern std::atomic<Slot*> slotChunks[kChunkCount];
extern std::atomic<uint32_t> slotCount;

// A made slot (index below slotCount, read with acquire).
inline Slot& slotOf(uint32_t index) noexcept {
  return slotChunks[index >> kChunkBits].load(std::memory_order_relaxed)[index & (kSlotsPerChunk - 1)];
}

// What one thread shows while it is in a call: the epoch at which its
// outermost call scope began (0 outside calls) and the owners its lookups
// reached, each once, up to kOwnersPerBlock of them (past that, any owner). A
// close lets go of an object only once no thread is in a call that began
// before the close and may use it.
inline constexpr uint32_t kOwnersPerBlock = 4;
// The count of owners shown by a call that reached more than a block shows.
inline constexpr uint32_t kAnyOwners = UINT32_MAX;

// The blocks the table holds; no more are ever made.
inline constexpr size_t kThreadBlocks = 64;

// Who holds a block: free, taken by a running thread, or ended (its thread's
// end step ran; it stays that thread's until the thread is gone, as code
// that runs after, a host's own thread-end code, may still call). The word
// holds the state, the thread's id and a count of the block's changes of
// hand.
enum class Holding : uint32_t { kFree = 0, kTaken = 1, kEnded = 2 };
constexpr uint64_t holderWord(uint64_t handovers, Holding state, uint32_t thread) noexcept {
  return (handovers << 34) | (static_cast<uint64_t>(state) << 32) | thread;
}
constexpr Holding holdingOf(uint64_t holder) noexcept { return static_cast<Holding>((holder >> 32) & 3); }
constexpr uint32_t holderThread(uint64_t holder) noexcept { return static_cast<uint32_t>(holder); }
constexpr uint64_t handoversOf(uint64_t holder) noexcept { return holder >> 34; }

// A thread's block, written by its thread alone (but for a block taken over
// from a thread that is gone). A close reads one call's picture from it: the
// count of outermost calls begun, read before and after the epoch and the
// owners, tells it whether these belong to one call.
struct alignas(64) ThreadBlock {
  std::atomic<uint64_t> active{0};
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> holder{holderWord(0, Holding::kFree, 0)};
  std::atomic<uint32_t> shownCount{0};  // owners shown in shown[], or kAnyOwners
  std::atomic<uint64_t> shown[kOwnersPerBlock] = {};
};

// The calling thread's block (null until its first lookup of a handle that
// is not refused). Plain thread storage, without a destructor: a
// thread-local object with one keeps the library loaded until every thread
// that touched it has ended.
extern __thread ThreadBlock* threadBlock __attribute__((tls_model("initial-exec")));
// Call scopes of the calling thread that began while it had no block: a
// lookup in them takes a block and shows the thread in a call, or, without
// one, shows the call in its owner's slot; the outermost of them ends that
// call.
extern __thread uint32_t scopesWithoutABlock __attribute__((tls_model("initial-exec")));

#if defined(__SANITIZE_THREAD__)
#define VQ_HANDLES_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VQ_HANDLES_TSAN 1
#endif
#endif

#if defined(VQ_HANDLES_TSAN)
// The race detector does not see the kernel's barrier: the call path uses
// sequentially consistent operations, which it understands.
inline constexpr std::memory_order kAnnounce = std::memory_order_seq_cst;
inline constexpr std::memory_order kWithdraw = std::memory_order_seq_cst;
inline constexpr std::memory_order kCheck = std::memory_order_seq_cst;
inline constexpr std::memory_order kShow = std::memory_order_seq_cst;
#else
inline constexpr std::memory_order kAnnounce = std::memory_order_relaxed;
inline constexpr std::memory_order kWithdraw = std::memory_order_release;
inline constexpr std::memory_order kCheck = std::memory_order_acquire;
// An owner shown in a block: after the owner's mark, which a close reads
// after the count.
inline constexpr std::memory_order kShow = std::memory_order_release;
#endif

// Moves on at every close (starts at 1): a call scope records it as it
// begins.
extern std::atomic<uint64_t> epoch;
// The latest epoch of a close whose object still waits for calls that
// began before it (0 when none waits).
extern std::atomic<uint64_t> newestWaiting;

// Whether a close makes every thread pass a full barrier (set once, before
// the first handle exists), so that a call needs none of its own.
extern std::atomic<bool> asymmetricBarrier;

inline void callBarrier() noexcept {
#if !defined(VQ_HANDLES_TSAN)
  if (asymmetricBarrier.load(std::memory_order_relaxed)) [[likely]] {
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
#endif
}

// Shows the calling thread in a new outermost call that has reached no
// owner yet; the epoch it began at. The count of calls moves on before the
// call shows anything: a close that reads any of this call's picture reads
// the count moved on after it, and so never pairs this call's epoch with
// another call's owners.
inline uint64_t beginCall(ThreadBlock& block) noexcept {
  block.calls.store(block.calls.load(std::memory_order_relaxed) + 1, kShow);
#if !defined(VQ_HANDLES_TSAN)
  std::atomic_thread_fence(std::memory_order_release);  // the race detector's build orders by seq_cst
#endif
  block.shownCount.store(0, kAnnounce);
  const uint64_t began = epoch.load(std::memory_order_acquire);
  // Released: a close that reads this epoch reads the owners reset.
  block.active.store(began, kShow);
  callBarrier();
  return began;
}

// Shows an owner of the calling thread's call beside those it shows
// already (count of them, the first not that owner).
void showAnotherOwner(ThreadBlock& block, uint64_t owner, uint32_t count) noexcept;

[[noreturn]] void refuseHandle();
// A lookup on a thread without a block, for a handle not refused by its
// value: a handle whose slot does not read live for that kind is refused
// here, with no block; otherwise the thread takes a block and looks the
// handle up as every lookup does, or, with none to be had, shows the call in
// the owner's slot and reads the slot again. Takes no memory and no lock
// (std::bad_alloc outside a call scope, or where the table was torn down
// inside this call at an unload).
void* lookUpWithoutABlock(uint64_t value, HandleKind kind);
// The outermost call scope that began without a block has ended.
void endScopesWithoutABlock() noexcept;
// For tests: the next slot that a handle takes gets this generation.
void setNextGenerationForTesting(uint32_t generation);
// For tests: holds or lets go of the lock that opens, closes and notes take.
void lockTableForTesting();
void unlockTableForTesting();
// A call that began before a close whose object waits has ended: the last
// such call lets go of the object.
void afterWaitedCall() noexcept;
// Whether a closed owner may wait for the call that the calling thread's
// block shows, which began before a close: only then does the call, as it
// returns, take the table's lock (afterWaitedCall).
bool callWaitedFor(const ThreadBlock& block) noexcept;
// For tests: called by a lookup on a thread without a block as it goes on
// without one, before it reads the slot's object and owner (step 0), before
// it shows the call in the owner's slot (step 1) and after, before it reads
// the slot again (step 2); null: nothing.
void setBlocklessLookUpPauseForTesting(void (*pause)(void* context, int step), void* context) noexcept;
// For tests: called by a close as it looks at a thread in a call that began
// before it, between its reads of the call's epoch and of its owners (null:
// nothing; the step is 0). The table's lock is held.
void setScanPauseForTesting(void (*pause)(void* context, int step), void* context) noexcept;

}  // namespace detail

namespace detail {

// The lookup of a thread with a block, which shows the thread in a call.
__attribute__((always_inline)) inline void* lookUpInBlock(ThreadBlock& block, uint64_t value, HandleKind kind) {
  // The call scope showed this thread in a call before the slot is read: a
  // close marks the slot before it looks at the threads, so either the slot
  // reads live or the close sees this call.
  const Slot& slot = slotOf(static_cast<uint32_t>(value) & kIndexMask);
  const uint64_t word = liveWord(static_cast<uint32_t>(value >> kIndexBits));
  if (slot.word.load(kCheck) != word) [[unlikely]] {
    refuseHandle();
  }
  const HandleKind found = slot.kind.load(std::memory_order_acquire);
  void* const object = slot.object.load(std::memory_order_acquire);
  const uint64_t owner = slot.owner.load(std::memory_order_acquire);
  // What was read is that live use's (a later use of the slot stores its
  // fields after the word that closed this one): a call shows only an owner
  // that it reached.
  if (found != kind || slot.word.load(kCheck) != word) [[unlikely]] {
    refuseHandle();
  }
  // Show the owner, then read the slot again: either it is still the same
  // live use of the slot, or a close sees this call with its owner.
  const uint32_t count = block.shownCount.load(std::memory_order_relaxed);
  if (count == 0) {
    block.shown[0].store(owner, std::memory_order_relaxed);
    block.shownCount.store(1, kShow);
    callBarrier();
  } else if (block.shown[0].load(std::memory_order_relaxed) != owner) [[unlikely]] {
    showAnotherOwner(block, owner, count);
  }
  if (slot.word.load(kCheck) != word) [[unlikely]] {
    refuseHandle();
  }
  return object;
}

}  // namespace detail

// The object behind an open handle of that kind, valid until the outermost
// call scope of this thread ends; -52005 for a null, closed, unknown or
// foreign handle. Only within a call scope.
__attribute__((always_inline)) inline void* objectFromHandle(void* handle, HandleKind kind) {
  using namespace detail;
  const uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
  const uint32_t index = static_cast<uint32_t>(value) & kIndexMask;
  if ((value >> kTagShift) != kTagBits || index >= slotCount.load(std::memory_order_acquire)) [[unlikely]] {
    refuseHandle();  // null included: such a value needs no block
  }
  ThreadBlock* const block = threadBlock;
  if (block == nullptr) [[unlikely]] {
    return lookUpWithoutABlock(value, kind);
  }
  return lookUpInBlock(*block, value, kind);
}

// One exported call: what objectFromHandle looked up while it is open stays
// alive until the outermost scope of the thread ends (scopes nest). A thread
// without a block gets it from a lookup, not here: a call that looks nothing
// up, or whose handle is refused, needs none.
class CallScope {
 public:
  CallScope() noexcept : block_(detail::threadBlock) {
    if (block_ == nullptr) [[unlikely]] {
      ++detail::scopesWithoutABlock;
      return;
    }
    if (block_->active.load(std::memory_order_relaxed) != 0) {
      return;  // within an outer call: it shows the thread in a call
    }
    began_ = detail::beginCall(*block_);
  }
  ~CallScope() {
    if (block_ == nullptr) [[unlikely]] {
      detail::endScopesWithoutABlock();
      return;
    }
    if (began_ == 0 || detail::threadBlock == nullptr) {
      return;  // nested, or the table was torn down inside this call (unload)
    }
    block_->active.store(0, detail::kWithdraw);
    detail::callBarrier();
    if (began_ < detail::newestWaiting.load(detail::kCheck) &&
        detail::callWaitedFor(*block_)) [[unlikely]] {
      detail::afterWaitedCall();
    }
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  detail::ThreadBlock* block_;
  uint64_t began_ = 0;
};

}  // namespace vqerr::boundary
