// Handles of the exported-call boundary: owned handles refused for good once
// closed, context handles one per (family, object) until their owner closes,
// calls in flight keeping what they looked up alive.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "status/errors/Boundary.h"
#include "status/errors/HandleConverters.h"
#include "status/errors/Handles.h"
#include "tests/support/BlockedThread.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ParkedThreads.h"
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

// Threads that come and go one at a time, each making one call on the
// handle.
void comeAndGo(void* handle, int threads) {
  for (int i = 0; i < threads; ++i) {
    std::thread([&] {
      int value = 0;
      EXPECT_EQ(valueOf(handle, &value), 0);
    }).join();
  }
}

// The table's lock held by the test, and how the kernel shows a thread that
// waits for it: asleep in a futex wait on the lock's word. The word is the
// one a probe thread sleeps on as it takes the lock meanwhile (seen at the
// same word twice, so that a short wait elsewhere, in a sanitizer's own
// locks, is not taken for it). A call seen asleep on that word waits for the
// table's lock, however loaded the machine.
class TableLockedByTheTest {
 public:
  TableLockedByTheTest() {
    detail::lockTableForTesting();
    probe_ = std::thread([this] {
      probeThread_ = vqtest::currentThreadId();
      (void)openHandleCount();  // takes the lock
    });
    while (probeThread_.load() == 0) std::this_thread::yield();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // a hang guard
    while (lockWord_ == 0 && std::chrono::steady_clock::now() < deadline) {
      const uintptr_t word = futexWordWaitedOn(probeThread_.load());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (word != 0 && futexWordWaitedOn(probeThread_.load()) == word) lockWord_ = word;
    }
    EXPECT_NE(lockWord_, 0u) << "the probe was never seen waiting for the table's lock";
  }
  ~TableLockedByTheTest() { unlock(); }
  TableLockedByTheTest(const TableLockedByTheTest&) = delete;
  TableLockedByTheTest& operator=(const TableLockedByTheTest&) = delete;

  // Whether the thread sleeps waiting for the table's lock now.
  bool waitedForBy(pid_t thread) const { return lockWord_ != 0 && futexWordWaitedOn(thread) == lockWord_; }

  void unlock() {
    if (!probe_.joinable()) return;
    detail::unlockTableForTesting();
    probe_.join();
  }

 private:
  // The word a thread sleeps on in a futex wait, else 0.
  static uintptr_t futexWordWaitedOn(pid_t thread) {
    if (!vqtest::blockedIn(thread, {vqtest::kFutexCall})) return 0;
    std::ifstream syscallFile("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    std::string word;
    if (!(syscallFile >> number >> word) || number != vqtest::kFutexCall) return 0;
    return static_cast<uintptr_t>(std::strtoull(word.c_str(), nullptr, 16));
  }

  std::atomic<pid_t> probeThread_{0};
  uintptr_t lockWord_ = 0;
  std::thread probe_;
};

// How long a test that holds the table's lock waits for a call that neither
// finishes nor is seen waiting for the lock: a hang guard only.
constexpr std::chrono::seconds kLockedCallLimit{30};

// Waits, while the test holds the table's lock, until the thread's call has
// finished (done) or the thread is seen waiting for the lock. Whether the
// call finished.
bool finishesWhileLocked(const TableLockedByTheTest& lock, const std::atomic<pid_t>& thread,
                         const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kLockedCallLimit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    if (thread.load() != 0 && lock.waitedForBy(thread.load())) {
      ADD_FAILURE() << "the call waits for the table's lock";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Whether a fresh thread's first call on the handle finishes while another
// thread holds the table's lock (as a close does across its barrier).
bool firstCallFinishesWhileTheTableIsLocked(void* handle) {
  std::atomic<bool> done{false};
  std::atomic<pid_t> callerThread{0};
  int seen = 0;
  TableLockedByTheTest lock;
  std::thread caller([&] {
    callerThread = vqtest::currentThreadId();
    EXPECT_EQ(valueOf(handle, &seen), 0);
    done = true;
  });
  const bool finishedWhileLocked = finishesWhileLocked(lock, callerThread, [&] { return done.load(); });
  lock.unlock();
  caller.join();
  EXPECT_EQ(seen, 7);
  return finishedWhileLocked;
}

// A thread's first call on a live handle takes no lock: not after a thousand
// threads have called and ended (their blocks serve again without it), and
// not as the process's very first call.
TEST(Handles, AFirstLookUpDoesNotWaitForTheTableLock) {
  void* handle = openOwned();
  comeAndGo(handle, 1000);
  EXPECT_TRUE(firstCallFinishesWhileTheTableIsLocked(handle));
  EXPECT_TRUE(closeHandle(handle));
}

constexpr const char* kFirstCallChild = "VQ_TEST_HANDLES_FIRST_CALL_CHILD";

TEST(Handles, TheProcesssFirstCallDoesNotWaitForTheTableLock) {
  if (std::getenv(kFirstCallChild) != nullptr) GTEST_SKIP();
  vqtest::expectEndedCleanly(
      vqtest::runCaseInChild("Handles.TheProcesssFirstCallInAProcessOfItsOwn", kFirstCallChild, "1"));
}

TEST(Handles, TheProcesssFirstCallInAProcessOfItsOwn) {
  if (std::getenv(kFirstCallChild) == nullptr) GTEST_SKIP();
  void* handle = openOwned();
  EXPECT_TRUE(firstCallFinishesWhileTheTableIsLocked(handle));
  EXPECT_TRUE(closeHandle(handle));
}

// Nested calls on the sessions, one per session: the innermost runs body.
// The first code that is not 0, else 0.
int32_t callReaching(const std::vector<void*>& sessions, const std::function<void()>& body, size_t from = 0) {
  int32_t inner = 0;
  const int32_t code = invoke<HandledSession>(sessions[from], [&](HandledSession&) {
    if (from + 1 < sessions.size()) {
      inner = callReaching(sessions, body, from + 1);
    } else {
      body();
    }
  });
  return code != 0 ? code : inner;
}

// A thread in a call that reached the sessions, held until let go. The
// call is the thread's first (the thread has no block as it begins), or
// follows one on the same sessions (it begins with the thread's block).
enum class ThreadsCall { kFirst, kLater };
class HeldCall {
 public:
  explicit HeldCall(std::vector<void*> sessions, ThreadsCall which = ThreadsCall::kFirst)
      : sessions_(std::move(sessions)), thread_([this, which] {
          threadId_ = vqtest::currentThreadId();
          if (which == ThreadsCall::kLater) {
            EXPECT_EQ(callReaching(sessions_, [] {}), 0);
            EXPECT_NE(detail::threadBlock, nullptr);
          }
          code_ = callReaching(sessions_, [this] {
            inCall_ = true;
            while (!letGo_.load()) std::this_thread::yield();
          });
          returned_ = true;
        }) {
    while (!inCall_.load()) std::this_thread::yield();
  }
  ~HeldCall() { join(); }
  void letGo() { letGo_ = true; }
  bool returned() const { return returned_.load(); }
  const std::atomic<pid_t>& thread() const { return threadId_; }
  int32_t join() {
    letGo();
    if (thread_.joinable()) thread_.join();
    return code_;
  }

 private:
  std::vector<void*> sessions_;
  std::atomic<pid_t> threadId_{0};
  std::atomic<bool> inCall_{false};
  std::atomic<bool> letGo_{false};
  std::atomic<bool> returned_{false};
  int32_t code_ = 1;
  std::thread thread_;
};

const char* nameOf(ThreadsCall which) {
  return which == ThreadsCall::kFirst ? "the thread's first call" : "a call of a thread with a block";
}

// A call that began before a close and returns while the closed session
// waits for another call: a call on other sessions (one, or two) does not
// wait for the table's lock as it returns; the call the close waits for lets
// go of the session as it returns. Each the thread's first call, or a later
// one.
TEST(Handles, OnlyACallThatACloseWaitsForTakesTheTableLockAsItReturns) {
  for (const ThreadsCall which : {ThreadsCall::kFirst, ThreadsCall::kLater}) {
    for (const size_t reached : {1, 2}) {
      SCOPED_TRACE(std::string(nameOf(which)) + ", " + std::to_string(reached) +
                   " sessions reached by the other call");
      std::atomic<int> destroyed{0};
      void* closing = openOwned(&destroyed);
      std::vector<void*> others;
      for (size_t i = 0; i < reached; ++i) others.push_back(openOwned());
      HeldCall held({closing}, which);
      HeldCall onOthers(others, which);
      EXPECT_TRUE(closeHandle(closing));
      EXPECT_EQ(destroyed.load(), 0);  // waits for the held call
      TableLockedByTheTest lock;
      onOthers.letGo();
      const bool returnedWhileLocked =
          finishesWhileLocked(lock, onOthers.thread(), [&] { return onOthers.returned(); });
      lock.unlock();
      EXPECT_EQ(onOthers.join(), 0);
      EXPECT_EQ(held.join(), 0);
      EXPECT_TRUE(returnedWhileLocked);
      EXPECT_EQ(destroyed.load(), 1) << "the closed session was not let go of as the call it waited for returned";
      for (void* other : others) EXPECT_TRUE(closeHandle(other));
    }
  }
}

// A call in flight on a thread with a block holds back the closes of the
// sessions it reached, each of them, and of no other: an unrelated session
// (opened before the call, or during it) goes at its close, before the
// reached sessions are closed and after. A call that reached more sessions
// than a block shows may hold back every close. Each session it reached goes
// as it returns, also where the session it reached first is still open.
// The thread's first call, and a later one.
TEST(Handles, ACloseWaitsOnlyForCallsThatReachedItsSession) {
  for (const ThreadsCall which : {ThreadsCall::kFirst, ThreadsCall::kLater}) {
    for (const size_t reached :
         {size_t{1}, size_t{2}, size_t{detail::kOwnersPerBlock}, size_t{detail::kOwnersPerBlock + 1}}) {
      SCOPED_TRACE(std::string(nameOf(which)) + ", " + std::to_string(reached) + " sessions reached");
      const bool showsEach = reached <= detail::kOwnersPerBlock;
      std::atomic<int> destroyed{0};
      std::vector<void*> sessions;
      for (size_t i = 0; i < reached; ++i) sessions.push_back(openOwned(&destroyed));
      constexpr int kUnrelated = 3;
      std::atomic<int> unrelatedDestroyed[2 * kUnrelated] = {};
      void* openedBefore[kUnrelated];
      for (int i = 0; i < kUnrelated; ++i) openedBefore[i] = openOwned(&unrelatedDestroyed[2 * i]);
      HeldCall call(sessions, which);
      // Closes two unrelated sessions, one opened before the call and one
      // during it.
      const auto closeUnrelated = [&](int i) {
        EXPECT_TRUE(closeHandle(openedBefore[i]));
        EXPECT_TRUE(closeHandle(openOwned(&unrelatedDestroyed[2 * i + 1])));
        for (const int at : {2 * i, 2 * i + 1}) {
          if (showsEach) {
            EXPECT_EQ(unrelatedDestroyed[at].load(), 1) << "an unrelated close waited for the call";
          }
          if (unrelatedDestroyed[at].load() == 0) {
            // Held back by a call that shows any session: goes as it returns.
            EXPECT_EQ(call.join(), 0);
            EXPECT_EQ(unrelatedDestroyed[at].load(), 1);
          }
        }
      };
      if (showsEach) closeUnrelated(0);  // else it may end the call here
      // Closed during the call: every session, or all but the first reached.
      const size_t closedDuring = reached == 1 ? 1 : reached - 1;
      for (size_t i = reached - closedDuring; i < reached; ++i) EXPECT_TRUE(closeHandle(sessions[i]));
      EXPECT_EQ(destroyed.load(), 0) << "a close did not wait for a call that reached its session";
      for (int i = showsEach ? 1 : 0; i < kUnrelated; ++i) closeUnrelated(i);
      EXPECT_EQ(destroyed.load(), call.returned() ? static_cast<int>(closedDuring) : 0);
      EXPECT_EQ(call.join(), 0);
      EXPECT_EQ(destroyed.load(), static_cast<int>(closedDuring)) << "not let go of as the call returned";
      for (size_t i = 0; i < reached - closedDuring; ++i) EXPECT_TRUE(closeHandle(sessions[i]));
      EXPECT_EQ(destroyed.load(), static_cast<int>(reached));
    }
  }
}

// A close reads a thread's call as one picture. The close looks at a call
// that began before it (on another session); as it does, that call returns
// and the thread begins another, after the close, that reaches more
// sessions than its block shows: the closed session, which no call reached,
// goes at its close.
TEST(Handles, ACloseDoesNotPairOneCallsEpochWithAnothersSessions) {
  std::atomic<int> destroyed{0};
  void* closing = openOwned(&destroyed);
  void* first = openOwned();
  std::vector<void*> later;
  for (size_t i = 0; i <= detail::kOwnersPerBlock; ++i) later.push_back(openOwned());

  struct Pause {
    std::atomic<bool> armed{true};
    std::atomic<bool> endFirst{false};
    std::atomic<bool> inLater{false};
  } pause;
  std::atomic<bool> inFirst{false};
  std::atomic<bool> letGo{false};
  std::atomic<int> laterCode{1};
  std::thread caller([&] {
    EXPECT_EQ(invoke<HandledSession>(first,
                                     [&](HandledSession&) {
                                       inFirst = true;
                                       while (!pause.endFirst.load()) std::this_thread::yield();
                                     }),
              0);
    laterCode = callReaching(later, [&] {
      pause.inLater = true;
      while (!letGo.load()) std::this_thread::yield();
    });
  });
  while (!inFirst.load()) std::this_thread::yield();
  detail::setScanPauseForTesting(
      [](void* context, int) {
        auto& at = *static_cast<Pause*>(context);
        if (!at.armed.exchange(false)) return;
        at.endFirst = true;
        while (!at.inLater.load()) std::this_thread::yield();
      },
      &pause);
  EXPECT_TRUE(closeHandle(closing));
  detail::setScanPauseForTesting(nullptr, nullptr);
  EXPECT_FALSE(pause.armed.load()) << "the close did not look at the call";
  EXPECT_EQ(destroyed.load(), 1) << "the close waits for a call that began after it";
  letGo = true;
  pause.endFirst = true;
  pause.inLater = true;
  caller.join();
  EXPECT_EQ(laterCode.load(), 0);
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_TRUE(closeHandle(first));
  for (void* session : later) EXPECT_TRUE(closeHandle(session));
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
    call->ownBlock = block != nullptr && detail::holderThread(block->holder.load()) == static_cast<uint32_t>(gettid()) &&
                     block->active.load() != 0;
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
// at a time and many more than the table has blocks, each find one, also
// when a thread's first call comes in the last round of its thread-end code
// (too late for the library's own thread-end work to run). No call takes
// memory for it: each runs with its thread's first allocation failing.
struct LateCall {
  void* handle = nullptr;
  int rounds = 0;
  int32_t code = 1;
  detail::ThreadBlock* block = nullptr;
};
pthread_key_t lateCallKey;

int32_t callNotingTheBlock(LateCall& call) {
  failCountdown = 1;
  const int32_t code =
      invoke<HandledSession>(call.handle, [&](HandledSession&) { call.block = detail::threadBlock; });
  EXPECT_EQ(failCountdown, 1) << "the call took memory";
  failCountdown = 0;
  return code;
}

void callInLastRound(void* value) {
  auto* call = static_cast<LateCall*>(value);
  if (++call->rounds < PTHREAD_DESTRUCTOR_ITERATIONS) {
    pthread_setspecific(lateCallKey, call);
    return;
  }
  call->code = callNotingTheBlock(*call);
}

TEST(Handles, ThreadsThatComeAndGoTakeTheBlocksOfThoseGone) {
  // The library's own thread-end work is made before the test's key: keys'
  // destructors run in the order of the keys, so that work does not run in
  // the round after the test's last.
  void* handle = openOwned();
  int value = 0;
  ASSERT_EQ(valueOf(handle, &value), 0);
  ASSERT_EQ(pthread_key_create(&lateCallKey, &callInLastRound), 0);
  for (const bool late : {false, true}) {
    if (late && vqtest::underThreadSanitizer()) {
      continue;  // the race detector lets go of a thread in that round: it cannot check a call there
    }
    SCOPED_TRACE(late ? "first call in the last round of the thread's end" : "calls in the thread");
    for (size_t i = 0; i < 3 * detail::kThreadBlocks; ++i) {
      LateCall call;
      call.handle = handle;
      std::thread([&] {
        if (late) {
          pthread_setspecific(lateCallKey, &call);
        } else {
          call.code = callNotingTheBlock(call);
        }
      }).join();
      ASSERT_EQ(call.code, 0) << "thread " << i;
      ASSERT_NE(call.block, nullptr) << "thread " << i;
    }
  }
  pthread_key_delete(lateCallKey);
  EXPECT_TRUE(closeHandle(handle));
}

// Parks threads that call on the handle until one is left without a block:
// every block of the table is then held.
void holdEveryBlock(vqtest::ParkedThreads& parked, void* handle) {
  for (size_t i = 0; i <= detail::kThreadBlocks; ++i) {
    bool hasBlock = true;
    parked.run([&] {
      int value = 0;
      EXPECT_EQ(valueOf(handle, &value), 0);
      hasBlock = detail::threadBlock != nullptr;
    });
    if (!hasBlock) return;
  }
  ADD_FAILURE() << "every parked thread found a block";
}

// With every block held by a running thread, a fresh thread calls without
// one: a call in flight keeps what it reached alive through a close, as a
// call with a block does, also a nested call that reached more sessions than
// the thread has room to show each of them; a session it did not reach goes
// at once; the call takes no memory.
TEST(Handles, ACallWithoutABlockKeepsWhatItReachedAlive) {
  void* parkedOn = openOwned();
  vqtest::ParkedThreads parked;
  holdEveryBlock(parked, parkedOn);
  for (const int reached : {1, 6}) {
    SCOPED_TRACE(std::to_string(reached) + " sessions reached");
    std::atomic<int> destroyed{0};
    std::vector<void*> sessions;
    for (int i = 0; i < reached; ++i) sessions.push_back(openOwned(&destroyed));
    std::atomic<int> otherDestroyed{0};
    void* other = openOwned(&otherDestroyed);
    std::atomic<bool> inCall{false};
    std::atomic<bool> closed{false};
    bool hadBlock = true;
    int seen = 0;
    int32_t code = 1;
    std::thread caller([&] {
      // Nested calls, one per session, the innermost waiting for the closes.
      std::function<void(size_t)> reach = [&](size_t i) {
        EXPECT_EQ(invoke<HandledSession>(sessions[i],
                                         [&](HandledSession& session) {
                                           if (i + 1 < sessions.size()) {
                                             reach(i + 1);
                                             return;
                                           }
                                           hadBlock = detail::threadBlock != nullptr;
                                           inCall = true;
                                           while (!closed.load()) std::this_thread::yield();
                                           seen = session.value;
                                           EXPECT_EQ(destroyed.load(), 0);
                                         }),
                  0);
      };
      failCountdown = 1;
      code = callInt([&] { reach(0); });
      EXPECT_EQ(failCountdown, 1) << "the call took memory";
      failCountdown = 0;
    });
    while (!inCall.load()) std::this_thread::yield();
    for (void* session : sessions) EXPECT_TRUE(closeHandle(session));
    EXPECT_TRUE(closeHandle(other));
    if (reached == 1) {
      EXPECT_EQ(otherDestroyed.load(), 1);
    }
    int value = 0;
    EXPECT_EQ(valueOf(sessions.front(), &value), -52005);  // refused at once
    EXPECT_EQ(destroyed.load(), 0);
    closed = true;
    caller.join();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(hadBlock);
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(destroyed.load(), reached);  // let go when the outer call returned
    EXPECT_EQ(otherDestroyed.load(), 1);
  }
  EXPECT_TRUE(closeHandle(parkedOn));
}

// A lookup on a thread without a block, whose handle's slot is closed and
// taken by another session as the lookup reads it, is refused and holds
// nothing of that session: the session's close does not wait for the call,
// which goes on (a nested lookup's refusal leaves the outer call running).
// Taken before the lookup reads the slot's owner, the new session is not
// pinned at all: its close goes at once even where it falls after the
// lookup's pin (step 2, which a lookup refused before it pins never
// reaches). Taken after that read, before the pin, the lookup pins the new
// session's slot until it reads the slot again: its close, after the
// refusal, goes at once.
TEST(Handles, ALookUpOfASlotTakenMeanwhileHoldsNothingOfTheNewSession) {
  void* parkedOn = openOwned();
  vqtest::ParkedThreads parked;
  holdEveryBlock(parked, parkedOn);
  void* outer = openOwned();
  struct Case {
    int takenAt;   // the step at which the slot is taken by the new session
    int closedAt;  // the step at which the new session is closed (-1: after the refusal)
  };
  for (const Case taking : {Case{0, 2}, Case{1, -1}}) {
    SCOPED_TRACE("slot taken at step " + std::to_string(taking.takenAt) + ", new session closed at step " +
                 std::to_string(taking.closedAt));
    std::atomic<int> firstDestroyed{0};
    std::atomic<int> laterDestroyed{0};
    struct Pause {
      Case taking;
      void* first;
      std::atomic<int>* laterDestroyed;
      void* later = nullptr;
      bool firstClosed = false;
      bool laterClosed = false;
      int laterDestroyedAtItsClose = -1;
    } pause{taking, openOwned(&firstDestroyed), &laterDestroyed};
    std::atomic<bool> refused{false};
    std::atomic<bool> checked{false};
    int32_t innerCode = 0;
    bool hadBlock = true;
    std::thread caller([&] {
      EXPECT_EQ(invoke<HandledSession>(outer,
                                       [&](HandledSession&) {
                                         hadBlock = detail::threadBlock != nullptr;
                                         detail::setBlocklessLookUpPauseForTesting(
                                             [](void* context, int at) {
                                               auto& paused = *static_cast<Pause*>(context);
                                               if (at == paused.taking.takenAt && paused.later == nullptr) {
                                                 paused.firstClosed = closeHandle(paused.first);
                                                 paused.later = openOwned(paused.laterDestroyed);
                                               } else if (at == paused.taking.closedAt && paused.later != nullptr &&
                                                          !paused.laterClosed) {
                                                 paused.laterClosed = closeHandle(paused.later);
                                                 paused.laterDestroyedAtItsClose = paused.laterDestroyed->load();
                                               }
                                             },
                                             &pause);
                                         int value = 0;
                                         innerCode = valueOf(pause.first, &value);
                                         detail::setBlocklessLookUpPauseForTesting(nullptr, nullptr);
                                         refused = true;
                                         while (!checked.load()) std::this_thread::yield();
                                       }),
                0);
    });
    while (!refused.load()) std::this_thread::yield();
    EXPECT_FALSE(hadBlock);
    EXPECT_TRUE(pause.firstClosed);
    EXPECT_EQ(firstDestroyed.load(), 1);
    EXPECT_EQ(innerCode, -52005);
    EXPECT_NE(pause.later, nullptr);
    if (pause.later != nullptr) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(pause.later) & detail::kIndexMask,
                reinterpret_cast<uintptr_t>(pause.first) & detail::kIndexMask)
          << "the later session did not take the first one's slot";
      if (!pause.laterClosed) {
        pause.laterClosed = closeHandle(pause.later);
        pause.laterDestroyedAtItsClose = laterDestroyed.load();
      }
      EXPECT_TRUE(pause.laterClosed);
      EXPECT_EQ(pause.laterDestroyedAtItsClose, 1) << "the close waited for a call that never reached its session";
    }
    checked = true;
    caller.join();
    EXPECT_EQ(laterDestroyed.load(), pause.later != nullptr ? 1 : 0);
  }
  EXPECT_TRUE(closeHandle(outer));
  EXPECT_TRUE(closeHandle(parkedOn));
}

// More threads than the table has blocks call at once while thousands come
// and go, and sessions are opened, handed out, called and closed on other
// threads, closes racing the calls on their sessions: every call gives 0 or
// -52005, no call sees a destroyed session (the address checker and the race
// detector watch the reads), and each session goes exactly once.
TEST(Handles, ConcurrentThreadsBeyondTheBlocksRacingOpensAndCloses) {
  // The race detector runs it in several copies at once, each some ten
  // times slower, and the address checker starts a thread slowly: fewer
  // threads pass there.
  const bool slow = vqtest::underThreadSanitizer();
  const size_t resident = detail::kThreadBlocks + (slow ? 4 : 16);
  const int waves = slow ? 2 : vqtest::underSanitizerAllocator() ? 6 : 20;
  const int perWave = 100;
  constexpr int kSessions = 8;
  struct Shared {
    std::atomic<void*> owner{nullptr};
    std::atomic<void*> context{nullptr};
  };
  Shared shared[kSessions];
  std::atomic<int> opened{0};
  std::atomic<int> destroyed{0};
  std::atomic<bool> stop{false};
  std::atomic<int> wrongCodes{0};
  FamilyA contexts[kSessions];
  const size_t before = openHandleCount();

  const auto callSome = [&](int calls, unsigned seed) {
    for (int i = 0; i < calls; ++i) {
      const Shared& at = shared[(seed + static_cast<unsigned>(i)) % kSessions];
      void* owner = at.owner.load();
      void* context = at.context.load();
      const int32_t ownerCode = invoke<HandledSession>(owner, [&](HandledSession& session) {
        if (session.value != 7) ++wrongCodes;
      });
      const int32_t contextCode = invoke<FamilyA>(context, [&](FamilyA& object) {
        if (object.value != 1) ++wrongCodes;
      });
      for (const int32_t code : {ownerCode, contextCode}) {
        if (code != 0 && code != -52005) ++wrongCodes;
      }
    }
  };

  // Sessions opened, handed out and closed over and over.
  std::thread opener([&] {
    for (unsigned round = 0; !stop.load(); ++round) {
      Shared& at = shared[round % kSessions];
      void* owner = openOwned(&destroyed);
      ++opened;
      void* old = at.owner.exchange(owner);
      if (old != nullptr && !closeHandle(old)) ++wrongCodes;
      const size_t index = static_cast<size_t>(&at - shared);
      if (callInt([&] { noteContextObject(owner, handleKind<FamilyA>(), &contexts[index]); }) != 0) ++wrongCodes;
      void* context = nullptr;
      if (openContext(&contexts[index], &context) != 0) ++wrongCodes;
      at.context.store(context);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> residents;
  for (size_t t = 0; t < resident; ++t) {
    residents.emplace_back([&, t] {
      while (!stop.load()) {
        callSome(8, static_cast<unsigned>(t));
        std::this_thread::sleep_for(std::chrono::microseconds(slow ? 5000 : 500));
      }
    });
  }
  for (int wave = 0; wave < waves; ++wave) {
    std::vector<std::thread> passing;
    for (int t = 0; t < perWave; ++t) {
      passing.emplace_back([&, t] { callSome(4, static_cast<unsigned>(wave * perWave + t)); });
    }
    for (auto& thread : passing) thread.join();
  }
  stop = true;
  opener.join();
  for (auto& thread : residents) thread.join();
  for (Shared& at : shared) {
    if (void* owner = at.owner.exchange(nullptr)) {
      EXPECT_TRUE(closeHandle(owner));
    }
  }
  EXPECT_EQ(wrongCodes.load(), 0);
  EXPECT_EQ(destroyed.load(), opened.load());
  EXPECT_EQ(openHandleCount(), before);
}

// Calls that reach one to three sessions, nested, race closes of the
// sessions they reach and of sessions that no call reaches. Checked at each
// close: a session no call reached goes before its close returns; a session
// that calls reached stays alive through each of them (the calls check) and
// has gone once every call that may have reached it has returned.
TEST(Handles, CallsReachingSeveralSessionsRaceClosesOfThemAndOfOthers) {
  const bool slow = vqtest::underThreadSanitizer();
  const int rounds = slow ? 300 : 3000;
  constexpr int kCallers = 6;
  constexpr size_t kReachable = 6;
  struct Session {
    void* handle = nullptr;
    std::atomic<int> destroyed{0};
    std::atomic<int> callers{0};  // calls that may reach it, from before their lookup to their return
  };
  std::vector<std::unique_ptr<Session>> made;  // kept to the end: callers may still hold one
  made.reserve(static_cast<size_t>(rounds) + kReachable);
  std::atomic<Session*> reachable[kReachable];
  for (auto& at : reachable) {
    made.push_back(std::make_unique<Session>());
    made.back()->handle = openOwned(&made.back()->destroyed);
    at.store(made.back().get());
  }
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&, t] {
      unsigned seed = static_cast<unsigned>(t) * 7919u + 1;
      while (!stop.load()) {
        seed = seed * 1103515245u + 12345u;
        const size_t count = 1 + (seed >> 8) % 3;
        std::vector<Session*> sessions;
        std::vector<void*> handles;
        for (size_t i = 0; i < count; ++i) {
          Session* session = reachable[(seed >> (12 + 3 * i)) % kReachable].load();
          ++session->callers;
          sessions.push_back(session);
          handles.push_back(session->handle);
        }
        const int32_t code = callReaching(handles, [&] {
          for (int spin = 0; spin < 50; ++spin) std::this_thread::yield();
          for (Session* session : sessions) {
            if (session->destroyed.load() != 0) ++wrong;  // reached, so alive
          }
        });
        if (code != 0 && code != -52005) ++wrong;
        for (Session* session : sessions) --session->callers;
      }
    });
  }
  for (int round = 0; round < rounds; ++round) {
    std::atomic<int> unrelatedDestroyed{0};
    EXPECT_TRUE(closeHandle(openOwned(&unrelatedDestroyed)));
    EXPECT_EQ(unrelatedDestroyed.load(), 1) << "round " << round << ": a close waited for calls on other sessions";
    made.push_back(std::make_unique<Session>());
    made.back()->handle = openOwned(&made.back()->destroyed);
    Session* old = reachable[static_cast<size_t>(round) % kReachable].exchange(made.back().get());
    EXPECT_TRUE(closeHandle(old->handle));
    while (old->callers.load() != 0) std::this_thread::yield();
    EXPECT_EQ(old->destroyed.load(), 1) << "round " << round << ": a session outlived every call that reached it";
  }
  stop = true;
  for (auto& thread : callers) thread.join();
  for (auto& at : reachable) {
    Session* session = at.load();
    EXPECT_TRUE(closeHandle(session->handle));
    EXPECT_EQ(session->destroyed.load(), 1);
  }
  EXPECT_EQ(wrong.load(), 0);
}

// The slots are mapped a part at a time as handles need them. An open that
// needs a new part while the process has no address space to spare is
// refused for want of memory (-52000) and leaves everything as it was; the
// next open, with room again, maps the part and succeeds. In a child
// process, as the limit is the process's. Exit status 0 when all held.
int openWithoutRoomForTheTablesNextPart() {
  std::vector<void*> handles;
  handles.reserve(2 * detail::kSlotsPerChunk + 2);
  for (;;) {  // until the next open needs a new part
    const uint32_t before = detail::slotCount.load();
    handles.push_back(openOwned());
    const uint32_t after = detail::slotCount.load();
    if (after > before && after % detail::kSlotsPerChunk == 0) break;
    if (handles.size() > 2 * detail::kSlotsPerChunk) return 10;
  }
  const size_t open = openHandleCount();
  std::atomic<int> destroyed{0};
  auto session = std::make_shared<HandledSession>(&destroyed);
  long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) return 11;
  std::fclose(statm);
  rlimit before{};
  if (getrlimit(RLIMIT_AS, &before) != 0) return 12;
  rlimit limited = before;
  limited.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  if (setrlimit(RLIMIT_AS, &limited) != 0) return 13;
  void* refused = nullptr;
  const int32_t refusedCode =
      callInt([&] { refused = openOwnedHandle(handleKind<HandledSession>(), session.get(), session); });
  if (setrlimit(RLIMIT_AS, &before) != 0) return 14;
  if (refusedCode != -52000) return 15;
  if (refused != nullptr || openHandleCount() != open || destroyed.load() != 0) return 16;

  void* handle = nullptr;
  if (callInt([&] { handle = openOwnedHandle(handleKind<HandledSession>(), session.get(), session); }) != 0) return 17;
  int value = 0;
  if (valueOf(handle, &value) != 0 || value != 7) return 18;
  if (!closeHandle(handle)) return 19;
  session.reset();
  if (destroyed.load() != 1) return 20;
  for (void* kept : handles) {
    if (!closeHandle(kept)) return 21;
  }
  return 0;
}

TEST(Handles, APartOfTheTableThatCouldNotBeMappedIsTriedAgain) {
  if (vqtest::underSanitizerAllocator()) GTEST_SKIP() << "the sanitizer's allocator needs address space of its own";
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) _exit(openWithoutRoomForTheTablesNextPart());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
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
