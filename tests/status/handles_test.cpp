// Handles of the exported-call boundary: owned handles refused for good once
// closed, context handles one per (family, object) until their owner closes,
// calls in flight keeping what they looked up alive.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "status/errors/Boundary.h"
#include "status/errors/HandleConverters.h"
#include "status/errors/Handles.h"
#include "tests/support/Sanitizers.h"

namespace {

// Fails the allocation that the countdown reaches, while armed.
thread_local long failCountdown = 0;

}  // namespace

// The whole allocator, so that every form pairs with its release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (failCountdown > 0 && --failCountdown == 0) {
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size) {
  if (void* memory = operator new(size, std::nothrow)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

// The over-aligned forms only count the threads' blocks that the library makes
// (the one allocation of their size and alignment), which it frees only when
// it unloads: the count is the number of blocks it has beyond those its
// handle table holds from its start.
namespace {
std::atomic<size_t> threadBlocksMade{0};
}  // namespace
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  if (size == sizeof(vqerr::boundary::detail::ThreadBlock) &&
      alignment == std::align_val_t{alignof(vqerr::boundary::detail::ThreadBlock)}) {
    ++threadBlocksMade;
  }
  void* memory = nullptr;
  const std::size_t least = alignof(void*);
  const std::size_t align = static_cast<std::size_t>(alignment) < least ? least : static_cast<std::size_t>(alignment);
  return posix_memalign(&memory, align, size == 0 ? 1 : size) == 0 ? memory : nullptr;
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* memory = operator new(size, alignment, std::nothrow)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return operator new(size, alignment, std::nothrow);
}
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

using namespace vqerr::boundary;

struct HandledSession {
  explicit HandledSession(std::atomic<int>* destroyed = nullptr) : destroyed(destroyed) {}
  ~HandledSession() {
    if (destroyed != nullptr) ++*destroyed;
  }
  int value = 7;
  std::atomic<int>* destroyed;
};
struct FamilyA {
  int value = 1;
};
struct FamilyB {
  int value = 2;
};

void* openOwned(std::atomic<int>* destroyed = nullptr) {
  auto session = std::make_shared<HandledSession>(destroyed);
  HandledSession* object = session.get();
  return openOwnedHandle(handleKind<HandledSession>(), object, std::move(session));
}

int32_t valueOf(void* handle, int* value) {
  return invoke<HandledSession>(handle, [&](HandledSession& session) { *value = session.value; });
}

template <class Family>
int32_t familyValue(void* handle, int* value = nullptr) {
  return invoke<Family>(handle, [&](Family& object) {
    if (value != nullptr) *value = object.value;
  });
}

template <class Family>
int32_t openContext(Family* object, void** handle) {
  return callInt([&] { *handle = contextHandle(handleKind<Family>(), object); });
}

TEST(Handles, AClosedHandleStaysRefusedWhenItsAddressIsReused) {
  std::atomic<int> destroyed{0};
  void* first = openOwned(&destroyed);
  int value = 0;
  ASSERT_EQ(valueOf(first, &value), 0);
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(closeHandle(first, handleKind<HandledSession>()));
  EXPECT_EQ(destroyed.load(), 1);

  // The next session usually takes the freed address and the freed slot; the
  // old handle still names the closed one.
  void* second = openOwned(&destroyed);
  EXPECT_NE(second, first);
  EXPECT_EQ(valueOf(first, &value), -52005);
  EXPECT_FALSE(closeHandle(first, handleKind<HandledSession>()));  // closes nothing
  ASSERT_EQ(valueOf(second, &value), 0);
  EXPECT_TRUE(closeHandle(second));
  EXPECT_EQ(destroyed.load(), 2);
}

// A context object has one handle per family while its owner is open; a
// family close leaves it alone; the owner's close refuses it for good, also
// when the next owner hands out an object at the same address.
TEST(Handles, AContextHandleLivesWithItsOwner) {
  const size_t before = openHandleCount();
  std::atomic<int> destroyed{0};
  void* owner = openOwned(&destroyed);
  FamilyA object;
  ASSERT_EQ(callInt([&] { noteContextObject(owner, handleKind<FamilyA>(), &object); }), 0);
  ASSERT_EQ(callInt([&] { noteContextObject(owner, handleKind<FamilyA>(), &object); }), 0);  // again: nothing new

  void* first = nullptr;
  void* again = nullptr;
  ASSERT_EQ(openContext(&object, &first), 0);
  ASSERT_EQ(openContext(&object, &again), 0);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, static_cast<void*>(&object));
  int value = 0;
  EXPECT_EQ(familyValue<FamilyA>(first, &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(closeHandle(first));  // not an owned handle: nothing happens
  EXPECT_EQ(familyValue<FamilyA>(first), 0);
  EXPECT_EQ(openHandleCount(), before + 2);  // the owner and its context

  EXPECT_TRUE(closeHandle(owner));
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(openHandleCount(), before);
  EXPECT_EQ(familyValue<FamilyA>(first), -52005);
  void* refused = nullptr;
  EXPECT_EQ(openContext(&object, &refused), -52005);  // no longer handed out
  EXPECT_EQ(callInt([&] { noteContextObject(owner, handleKind<FamilyA>(), &object); }), -52005);

  // A new owner hands out the same address: a new handle; the old one stays
  // refused.
  void* next = openOwned(&destroyed);
  ASSERT_EQ(callInt([&] { noteContextObject(next, handleKind<FamilyA>(), &object); }), 0);
  void* renewed = nullptr;
  ASSERT_EQ(openContext(&object, &renewed), 0);
  EXPECT_NE(renewed, first);
  EXPECT_EQ(familyValue<FamilyA>(renewed), 0);
  EXPECT_EQ(familyValue<FamilyA>(first), -52005);
  EXPECT_TRUE(closeHandle(next));
  EXPECT_EQ(familyValue<FamilyA>(renewed), -52005);
}

// Opens on what the owner did not hand out for that family, and handles that
// were never handed out, are refused and touch nothing.
TEST(Handles, RefusedOpensAndHandles) {
  void* owner = openOwned();
  FamilyA object;
  FamilyB other;
  ASSERT_EQ(callInt([&] { noteContextObject(owner, handleKind<FamilyA>(), &object); }), 0);
  void* handle = nullptr;
  ASSERT_EQ(openContext(&object, &handle), 0);

  int onStack = 0;
  void* bad = nullptr;
  EXPECT_EQ(callInt([&] { bad = contextHandle(handleKind<FamilyB>(), &object); }), -52005);  // another family's
  EXPECT_EQ(openContext(&other, &bad), -52005);                                              // never handed out
  EXPECT_EQ(callInt([&] { bad = contextHandle(handleKind<FamilyA>(), &onStack); }), -52005);
  EXPECT_EQ(callInt([&] { bad = contextHandle(handleKind<FamilyA>(), reinterpret_cast<void*>(0x1234)); }), -52005);
  EXPECT_EQ(callInt([&] { bad = contextHandle(handleKind<HandledSession>(), owner); }), -52005);  // an owner's handle
  EXPECT_EQ(bad, nullptr);
  // A null object gives a null handle, which every call refuses.
  void* null = &onStack;
  EXPECT_EQ(callInt([&] { null = contextHandle(handleKind<FamilyA>(), nullptr); }), 0);
  EXPECT_EQ(null, nullptr);
  EXPECT_EQ(familyValue<FamilyA>(null), -52005);

  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  for (void* forged : {reinterpret_cast<void*>(value + 1), reinterpret_cast<void*>(value ^ (uintptr_t{1} << 30)),
                       reinterpret_cast<void*>(0x1234), static_cast<void*>(&object), owner}) {
    EXPECT_EQ(familyValue<FamilyA>(forged), -52005) << forged;
  }
  // The live handle with any one bit changed was never handed out (tag,
  // the bits above the generation, generation, index).
  for (int bit = 0; bit < 64; ++bit) {
    void* forged = reinterpret_cast<void*>(value ^ (uintptr_t{1} << bit));
    EXPECT_EQ(familyValue<FamilyA>(forged), -52005) << "bit " << bit;
    if (bit >= 52) {  // the owner's value with a changed tag bit names no other handle
      EXPECT_FALSE(closeHandle(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(owner) ^ (uintptr_t{1} << bit))))
          << "bit " << bit;
    }
  }
  EXPECT_EQ(familyValue<FamilyB>(handle), -52005);  // another family's handle
  EXPECT_FALSE(closeHandle(handle, handleKind<FamilyA>()));
  EXPECT_FALSE(closeHandle(owner, handleKind<FamilyA>()));  // not closed by another kind
  EXPECT_EQ(familyValue<FamilyA>(handle), 0);

  // Every refusal names the handle converters' location.
  vqerr::Status status;
  invokeWithStatus<FamilyA>(reinterpret_cast<void*>(0x1234), &status, [](FamilyA&) {});
  EXPECT_EQ(status.code, -52005);
  ASSERT_NE(status.json, nullptr);
  EXPECT_NE(std::strstr(status.json, "\"file\":\"HALUtilities/ErrorHandling\",\"line\":134"), nullptr) << status.json;
  EXPECT_TRUE(closeHandle(owner));
}

// An allocation that fails while an object is handed out leaves the table as
// it was: nothing is half-recorded and nothing is lost.
TEST(Handles, AFailedAllocationWhileHandingOutChangesNothing) {
  void* owner = openOwned();
  std::vector<FamilyA> objects(64);
  const size_t before = openHandleCount();
  size_t handed = 0;
  for (FamilyA& object : objects) {
    for (long failAt = 1;; ++failAt) {
      failCountdown = failAt;
      const int32_t code = callInt([&] { noteContextObject(owner, handleKind<FamilyA>(), &object); });
      const bool failed = failCountdown == 0;
      failCountdown = 0;
      void* handle = nullptr;
      if (failed) {
        ASSERT_EQ(code, -52000);
        EXPECT_EQ(openHandleCount(), before + handed);
        EXPECT_EQ(openContext(&object, &handle), -52005);
        continue;
      }
      ASSERT_EQ(code, 0);
      ++handed;
      ASSERT_EQ(openContext(&object, &handle), 0);
      EXPECT_EQ(familyValue<FamilyA>(handle), 0);
      break;
    }
  }
  EXPECT_EQ(openHandleCount(), before + objects.size());
  EXPECT_TRUE(closeHandle(owner));
  EXPECT_EQ(openHandleCount(), before - 1);
}

// A handle that alone owns its object (the converters' form for an object
// that an open makes) takes no memory to keep it: with the next allocation
// failing the open succeeds and allocates nothing; the close destroys the
// object once. A refused open (no object to look up) destroys it at once.
TEST(Handles, AHandleThatAloneOwnsItsObjectTakesNoMemoryToKeepIt) {
  std::atomic<int> destroyed{0};
  auto session = std::make_unique<HandledSession>(&destroyed);
  void* handle = nullptr;
  failCountdown = 1;
  const int32_t code = callInt([&] { handle = vq8217hal::ownedHandleFromSession(std::move(session)); });
  const bool allocated = failCountdown == 0;
  failCountdown = 0;
  ASSERT_EQ(code, 0);
  EXPECT_FALSE(allocated);
  int value = 0;
  EXPECT_EQ(valueOf(handle, &value), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_TRUE(closeHandle(handle, handleKind<HandledSession>()));
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(valueOf(handle, &value), -52005);

  auto refused = std::make_unique<HandledSession>(&destroyed);
  EXPECT_EQ(callInt([&] { openOwnedHandle(handleKind<HandledSession>(), nullptr, std::move(refused)); }), -52005);
  EXPECT_EQ(destroyed.load(), 2);
}

// A close on another thread while a call runs: the session lives until the
// call returns, then goes; later calls are refused.
TEST(Handles, ACallInFlightKeepsItsSessionAlive) {
  std::atomic<int> destroyed{0};
  void* handle = openOwned(&destroyed);
  std::atomic<bool> inCall{false};
  std::atomic<bool> closed{false};
  int seen = 0;
  std::thread caller([&] {
    EXPECT_EQ(invoke<HandledSession>(handle,
                                     [&](HandledSession& session) {
                                       inCall = true;
                                       while (!closed.load()) std::this_thread::yield();
                                       seen = session.value;  // still alive
                                       EXPECT_EQ(destroyed.load(), 0);
                                     }),
              0);
  });
  while (!inCall.load()) std::this_thread::yield();
  EXPECT_TRUE(closeHandle(handle));
  int value = 0;
  EXPECT_EQ(valueOf(handle, &value), -52005);  // refused at once
  EXPECT_EQ(destroyed.load(), 0);
  closed = true;
  caller.join();
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(destroyed.load(), 1);  // let go when the call returned
}

// A thread's first call on a live handle while another thread holds the
// table's lock (as a close does across its barrier): it takes a free block
// without waiting for the lock.
TEST(Handles, AFirstLookUpDoesNotWaitForTheTableLock) {
  void* handle = openOwned();
  int value = 0;
  ASSERT_EQ(valueOf(handle, &value), 0);  // the thread-end key is made
  std::atomic<bool> done{false};
  int seen = 0;
  detail::lockTableForTesting();
  std::thread caller([&] {
    EXPECT_EQ(valueOf(handle, &seen), 0);
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool finishedWhileLocked = done.load();
  detail::unlockTableForTesting();
  caller.join();
  EXPECT_TRUE(finishedWhileLocked);
  EXPECT_EQ(seen, 7);
  EXPECT_TRUE(closeHandle(handle));
}

// A thread's first lookup made in a nested call: the outer call keeps what
// it looked up alive until the outer call returns.
TEST(Handles, AFirstLookUpInANestedCallKeepsItsSessionUntilTheOuterCallReturns) {
  std::atomic<int> destroyed{0};
  void* handle = openOwned(&destroyed);
  std::atomic<bool> looked{false};
  std::atomic<bool> closed{false};
  int seen = 0;
  std::thread caller([&] {
    EXPECT_EQ(detail::threadBlock, nullptr);
    EXPECT_EQ(callInt([&] {
                HandledSession* session = nullptr;
                EXPECT_EQ(invoke<HandledSession>(handle, [&](HandledSession& found) { session = &found; }), 0);
                looked = true;
                while (!closed.load()) std::this_thread::yield();
                seen = session->value;  // still alive
                EXPECT_EQ(destroyed.load(), 0);
              }),
              0);
  });
  while (!looked.load()) std::this_thread::yield();
  EXPECT_TRUE(closeHandle(handle));
  EXPECT_EQ(destroyed.load(), 0);
  closed = true;
  caller.join();
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(destroyed.load(), 1);  // let go when the outer call returned
}

// A call that runs on another session does not hold back a close: the
// closed session goes at once.
TEST(Handles, ACallOnAnotherSessionDoesNotHoldBackAClose) {
  std::atomic<int> destroyed{0};
  void* busy = openOwned();
  void* closing = openOwned(&destroyed);
  std::atomic<bool> inCall{false};
  std::atomic<bool> release{false};
  std::thread caller([&] {
    EXPECT_EQ(invoke<HandledSession>(busy,
                                     [&](HandledSession&) {
                                       inCall = true;
                                       while (!release.load()) std::this_thread::yield();
                                     }),
              0);
  });
  while (!inCall.load()) std::this_thread::yield();
  EXPECT_TRUE(closeHandle(closing));
  EXPECT_EQ(destroyed.load(), 1);
  release = true;
  caller.join();
  EXPECT_TRUE(closeHandle(busy));
}

// The owner closed from inside a call on one of its context objects: the
// owner goes when that call returns.
TEST(Handles, AnOwnerClosedFromInsideACallGoesWhenTheCallReturns) {
  std::atomic<int> destroyed{0};
  void* owner = openOwned(&destroyed);
  FamilyA object;
  ASSERT_EQ(callInt([&] { noteContextObject(owner, handleKind<FamilyA>(), &object); }), 0);
  void* handle = nullptr;
  ASSERT_EQ(openContext(&object, &handle), 0);
  EXPECT_EQ(invoke<FamilyA>(handle,
                            [&](FamilyA&) {
                              EXPECT_TRUE(closeHandle(owner));
                              EXPECT_EQ(destroyed.load(), 0);
                              EXPECT_EQ(familyValue<FamilyA>(handle), -52005);  // nested call: refused
                            }),
            0);
  EXPECT_EQ(destroyed.load(), 1);
}

// Calls from several threads, on an owned handle and on a context handle,
// race a close; none may see a destroyed session (a race detector and the
// address checker check the reads against its destruction), and the session
// goes exactly once. The calls only read it: the session is not made for
// writes from several threads at once.
TEST(Handles, CloseRacingCallsFromSeveralThreads) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> destroyed{0};
    auto session = std::make_shared<HandledSession>(&destroyed);
    HandledSession* object = session.get();
    void* owner = openOwnedHandle(handleKind<HandledSession>(), object, std::move(session));
    FamilyA context;
    ASSERT_EQ(callInt([&] { noteContextObject(owner, handleKind<FamilyA>(), &context); }), 0);
    void* contextHandleValue = nullptr;
    ASSERT_EQ(openContext(&context, &contextHandleValue), 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
      callers.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
          const int32_t code = t % 2 == 0 ? invoke<HandledSession>(owner,
                                                                   [&](HandledSession& used) {
                                                                     EXPECT_EQ(destroyed.load(), 0);
                                                                     EXPECT_EQ(used.value, 7);
                                                                   })
                                          : invoke<FamilyA>(contextHandleValue, [&](FamilyA&) {
                                              EXPECT_EQ(destroyed.load(), 0);
                                              EXPECT_EQ(object->value, 7);
                                            });
          if (code != 0) {
            EXPECT_EQ(code, -52005);
          }
        }
      });
    }
    go = true;
    closeHandle(owner);
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(destroyed.load(), 1);
  }
}


// The value that the first handle on a handle's slot had (generation 1).
void* firstValueOfSlot(void* handle) {
  constexpr uintptr_t kGeneration = uintptr_t{0xFFFFFFFF} << detail::kIndexBits;
  return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(handle) & ~kGeneration) |
                                 (uintptr_t{1} << detail::kIndexBits));
}

// A slot let go at its last generation is never used again: the generation
// would wrap, and a value handed out long ago would name a live object. For
// an owned slot and for a context slot.
TEST(Handles, ASlotIsRetiredBeforeItsGenerationWraps) {
  {
    std::atomic<int> destroyed{0};
    detail::setNextGenerationForTesting(UINT32_MAX - 1);
    void* before = openOwned(&destroyed);
    EXPECT_TRUE(closeHandle(before));
    void* last = openOwned(&destroyed);  // the same slot, at its last generation
    EXPECT_EQ(firstValueOfSlot(last), firstValueOfSlot(before));
    int value = 0;
    EXPECT_EQ(valueOf(last, &value), 0);
    EXPECT_TRUE(closeHandle(last));
    void* next[2] = {openOwned(&destroyed), openOwned(&destroyed)};
    for (void* stale : {before, last, firstValueOfSlot(last)}) {
      EXPECT_EQ(valueOf(stale, &value), -52005) << stale;
    }
    for (void* handle : next) {
      EXPECT_EQ(valueOf(handle, &value), 0);
      EXPECT_TRUE(closeHandle(handle));
    }
    EXPECT_EQ(destroyed.load(), 4);
  }
  {
    void* owner = openOwned();
    FamilyA objects[3];
    detail::setNextGenerationForTesting(UINT32_MAX);
    ASSERT_EQ(callInt([&] { noteContextObject(owner, handleKind<FamilyA>(), &objects[0]); }), 0);
    void* last = nullptr;
    ASSERT_EQ(openContext(&objects[0], &last), 0);
    EXPECT_EQ(familyValue<FamilyA>(last), 0);
    void* nextOwner = openOwned();
    EXPECT_TRUE(closeHandle(owner));
    // The slots let go of are taken again, the retired one excepted.
    void* next[2] = {};
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(callInt([&] { noteContextObject(nextOwner, handleKind<FamilyA>(), &objects[i + 1]); }), 0);
      ASSERT_EQ(openContext(&objects[i + 1], &next[i]), 0);
      EXPECT_EQ(familyValue<FamilyA>(next[i]), 0);
    }
    EXPECT_EQ(familyValue<FamilyA>(last), -52005);
    EXPECT_EQ(familyValue<FamilyA>(firstValueOfSlot(last)), -52005);
    EXPECT_TRUE(closeHandle(nextOwner));
  }
}

// A host's own thread-end code (a key destructor) that calls after the
// library's own thread-end work: the thread's block is still its own, and
// another thread that starts a call meanwhile cannot take it.
struct ThreadEndCall {
  void* handle = nullptr;
  int rounds = 0;
  int32_t code = -1;
  bool ownBlock = false;
  bool sharedWithAnotherThread = true;
};
pthread_key_t threadEndKey;

void callAtThreadEnd(void* value) {
  auto* call = static_cast<ThreadEndCall*>(value);
  if (call->rounds++ == 0) {
    pthread_setspecific(threadEndKey, call);  // again in the next round, after the library's own
    return;
  }
  call->code = invoke<HandledSession>(call->handle, [&](HandledSession&) {
    detail::ThreadBlock* const block = detail::threadBlock;
    call->ownBlock = block != nullptr && block->taken.load() && block->active.load() != 0;
    std::thread([&] {
      EXPECT_EQ(invoke<HandledSession>(
                    call->handle,
                    [&](HandledSession&) { call->sharedWithAnotherThread = detail::threadBlock == block; }),
                0);
    }).join();
  });
}

TEST(Handles, ACallFromAHostsThreadEndHasABlockOfItsOwn) {
  ASSERT_EQ(pthread_key_create(&threadEndKey, &callAtThreadEnd), 0);
  std::atomic<int> destroyed{0};
  ThreadEndCall call;
  call.handle = openOwned(&destroyed);
  std::thread([&] {
    int value = 0;
    EXPECT_EQ(valueOf(call.handle, &value), 0);  // the thread has a block before its end
    pthread_setspecific(threadEndKey, &call);
  }).join();
  pthread_key_delete(threadEndKey);
  EXPECT_EQ(call.rounds, 2);
  EXPECT_EQ(call.code, 0);
  EXPECT_TRUE(call.ownBlock);
  EXPECT_FALSE(call.sharedWithAnotherThread);
  EXPECT_TRUE(closeHandle(call.handle));
  EXPECT_EQ(destroyed.load(), 1);
}

// A block serves again once its thread is gone: threads that come and go, one
// at a time, make few blocks between them, also when a thread's first call
// comes in the last round of its thread-end code (too late for the library's
// own thread-end work to run). The blocks are counted from what the process
// has when the test begins (those the table holds from its start, and those
// earlier tests and earlier runs of this one made), and the threads
// outnumber those: each block free at the start can serve one of them, and
// still most of them must find a block of an earlier one.
struct LateCall {
  void* handle = nullptr;
  int rounds = 0;
  detail::ThreadBlock* block = nullptr;
};
pthread_key_t lateCallKey;

void callInLastRound(void* value) {
  auto* call = static_cast<LateCall*>(value);
  if (++call->rounds < PTHREAD_DESTRUCTOR_ITERATIONS) {
    pthread_setspecific(lateCallKey, call);
    return;
  }
  EXPECT_EQ(invoke<HandledSession>(call->handle, [&](HandledSession&) { call->block = detail::threadBlock; }), 0);
}

TEST(Handles, ThreadsThatComeAndGoShareFewBlocks) {
  // The library's own thread-end work is made before the test's key: keys'
  // destructors run in the order of the keys, so that work does not run in
  // the round after the test's last.
  void* handle = openOwned();
  int value = 0;
  ASSERT_EQ(valueOf(handle, &value), 0);
  ASSERT_EQ(pthread_key_create(&lateCallKey, &callInLastRound), 0);
  for (const bool late : {false, true}) {
    if (late && __tsan_init != nullptr) {
      continue;  // the race detector lets go of a thread in that round: it cannot check a call there
    }
    const size_t blocksBefore = threadBlocksMade.load();
    const size_t threads = detail::kBlocksFromTheStart + blocksBefore + 60;
    for (size_t i = 0; i < threads; ++i) {
      LateCall call;
      call.handle = handle;
      std::thread([&] {
        if (late) {
          pthread_setspecific(lateCallKey, &call);
        } else {
          EXPECT_EQ(invoke<HandledSession>(handle, [&](HandledSession&) { call.block = detail::threadBlock; }), 0);
        }
      }).join();
      ASSERT_NE(call.block, nullptr) << late;
    }
    EXPECT_LT(threadBlocksMade.load() - blocksBefore, 20u)
        << threads << " threads, " << blocksBefore << " blocks before; "
        << (late ? "first call in the last round of the thread's end" : "calls in the thread");
  }
  pthread_key_delete(lateCallKey);
  EXPECT_TRUE(closeHandle(handle));
}

// A fork while another thread holds the handle table's lock and a third is
// in a call: the child finds the table unlocked and no call in flight, and
// can open, call and close (a hang fails the test).
TEST(Handles, AForkedChildCanOpenCallAndClose) {
  void* owner = openOwned();
  std::atomic<int> busyDestroyed{0};
  void* busy = openOwned(&busyDestroyed);
  FamilyA object;

  std::atomic<bool> inCall{false};
  std::atomic<bool> release{false};
  std::thread sitter([&] {
    EXPECT_EQ(invoke<HandledSession>(busy,
                                     [&](HandledSession&) {
                                       inCall = true;
                                       while (!release.load()) std::this_thread::yield();
                                     }),
              0);
  });
  std::atomic<bool> holding{false};
  std::thread holder([&] {
    detail::lockTableForTesting();
    holding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    detail::unlockTableForTesting();
    EXPECT_EQ(callInt([&] { noteContextObject(owner, handleKind<FamilyA>(), &object); }), 0);
  });
  while (!inCall.load() || !holding.load()) std::this_thread::yield();

  const pid_t child = fork();
  if (child == 0) {
    std::atomic<int> destroyed{0};
    void* handle = openOwned(&destroyed);
    int value = 0;
    const bool called = valueOf(handle, &value) == 0 && value == 7;
    const bool closed = closeHandle(handle) && destroyed.load() == 1;
    // The sitter's call does not run in the child: its session goes at once.
    const bool busyClosed = closeHandle(busy) && busyDestroyed.load() == 1;
    _exit(called && closed && busyClosed ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  release = true;
  sitter.join();
  holder.join();

  int status = 0;
  pid_t ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child hung";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(busyDestroyed.load(), 0);  // in this process the session stays open
  EXPECT_TRUE(closeHandle(busy));
  EXPECT_TRUE(closeHandle(owner));
}

}  // namespace
