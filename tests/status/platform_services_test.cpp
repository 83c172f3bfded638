// Threads, mutexes, memory, time base and version compatibility of the
// platform layer.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "status/vqapal/memory.h"
#include "status/vqapal/mutex.h"
#include "status/vqapal/tStatus.h"
#include "status/vqapal/threads.h"
#include "status/vqapal/timebase.h"
#include "status/vqapal/trace.h"
#include "status/vqapal/version.h"
#include "tests/support/Sanitizers.h"

namespace {

using nVQAPALS100::tStatus;
namespace pal = sdihal::nVQAPAL000;

// Upper limit for every wait in RecordingBody: a thread that never starts or is never released
// makes the test fail after ten seconds instead of hanging it.
constexpr auto kBound = std::chrono::seconds(10);

// Returns a status that already holds code -50003 with component "earlier", so a test can check
// that a call given an error status leaves it as it is and does nothing.
tStatus failedStatus() {
  tStatus status;
  status.setCode(-50003, "earlier", "earlier.cpp", 3);
  return status;
}

// ---- memory ----------------------------------------------------------------

TEST(PlatformMemory, AllocatesAndReleasesEveryKind) {
  tStatus status;
  // All three allocations share one status; it is checked only at the end, where code 0 shows that
  // none of them set an error.
  void* single = pal::allocate(24, status);
  void* array = pal::allocateArray(24, status);
  void* block = pal::memoryAllocate(0, status);  // 0 counts as one byte
  ASSERT_NE(single, nullptr);
  ASSERT_NE(array, nullptr);
  ASSERT_NE(block, nullptr);
  // Writing the full requested size into each block shows that each really holds its 24 usable
  // bytes; a short block would overrun the heap here.
  std::memset(single, 1, 24);
  std::memset(array, 2, 24);
  static_cast<char*>(block)[0] = 3;
  pal::deallocate(single);
  pal::deallocateArray(array);
  pal::memoryFree(block);
  EXPECT_EQ(status.code, 0);
}

TEST(PlatformMemory, StatusHoldingAnErrorAllocatesNothing) {
  tStatus status = failedStatus();
  // Each call returns null and leaves the status alone, so the code and component checked below
  // are still those set by failedStatus.
  EXPECT_EQ(pal::allocate(8, status), nullptr);
  EXPECT_EQ(pal::allocateArray(8, status), nullptr);
  EXPECT_EQ(pal::memoryAllocate(8, status), nullptr);
  EXPECT_EQ(status.code, -50003);
  EXPECT_STREQ(status.component, "earlier");
}

TEST(PlatformMemory, FailedAllocationReportsMemoryFullWithItsComponent) {
  if (vqtest::underSanitizerAllocator()) GTEST_SKIP() << "sanitizer allocators stop the process on impossible sizes";
  // 2^62 bytes, far beyond any machine's memory, so every one of the three allocations fails.
  constexpr uint64_t kImpossible = uint64_t{1} << 62;
  struct Case {
    // The three allocation functions share this signature, so one loop can drive them all.
    void* (*allocateFn)(uint64_t, tStatus&) noexcept;
    const char* component;
  };
  // Each case gets a fresh status, so the code and component come from that call only: the two
  // allocate functions report "internal_" and memoryAllocate reports "vq8217hal".
  for (const Case& c : {Case{&pal::allocate, "internal_"}, Case{&pal::allocateArray, "internal_"},
                        Case{&pal::memoryAllocate, "vq8217hal"}}) {
    tStatus status;
    EXPECT_EQ(c.allocateFn(kImpossible, status), nullptr);
    EXPECT_EQ(status.code, -52000);
    EXPECT_STREQ(status.component, c.component);  // at most nine characters are kept
  }
}

// stringAppend takes size as the whole buffer capacity, terminator included. It returns where the
// text was placed, or null when nothing was appended.
TEST(PlatformMemory, StringAppendStaysWithinTheBuffer) {
  struct Case {
    const char* start;   // contents before the append ("" when unterminated below)
    bool terminated;     // false: the buffer holds no NUL within its size
    uint64_t size;
    const char* text;
    const char* expected;
    int appendedAt;      // -1: null result
  };
  // Worked case two: "ab" in 5 bytes leaves 5 - 2 - 1 = 2 characters of room, so only "cd" of
  // "cdef" goes in, the NUL lands at index 4 and the result is buffer + 2.
  const Case cases[] = {
      {"ab", true, 8, "cd", "abcd", 2},
      {"ab", true, 5, "cdef", "abcd", 2},   // cut to the room, terminated
      {"abcd", true, 5, "e", "abcd", -1},   // full: NUL at size - 1
      {"", true, 4, "xyz", "xyz", 0},
      {"ab", true, 8, "", "ab", -1},        // an empty text appends nothing
      {"", false, 4, "x", nullptr, -1},     // no NUL within the size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " + " + c.text);
    char buffer[16];
    // The 16-byte buffer is larger than every case's size, so the 'z' filler beyond size stays
    // untouched unless stringAppend writes past it, which the check on buffer[size] catches.
    std::memset(buffer, 'z', sizeof buffer);
    // The unterminated case copies nothing, leaving all 16 bytes as 'z'.
    if (c.terminated) std::memcpy(buffer, c.start, std::strlen(c.start) + 1);
    char* result = pal::stringAppend(buffer, c.text, c.size);
    if (c.appendedAt < 0) {
      EXPECT_EQ(result, nullptr);
    } else {
      EXPECT_EQ(result, buffer + c.appendedAt);
    }
    if (c.expected != nullptr) {
      EXPECT_STREQ(buffer, c.expected);
    }
    EXPECT_EQ(buffer[c.size], 'z') << "wrote beyond the buffer size";
    if (!c.terminated) {
      // With no NUL inside size, stringAppend must refuse and must not add a terminator of its own
      // anywhere in the buffer.
      EXPECT_EQ(std::memchr(buffer, '\0', sizeof buffer), nullptr);
    }
  }
  char buffer[4] = "a";
  // A null buffer or a null text also gives null, and the buffer keeps its earlier contents.
  EXPECT_EQ(pal::stringAppend(nullptr, "x", 4), nullptr);
  EXPECT_EQ(pal::stringAppend(buffer, nullptr, 4), nullptr);
  EXPECT_STREQ(buffer, "a");
}

// ---- mutexes ---------------------------------------------------------------

TEST(PlatformMutex, IsRecursiveAndExcludesOtherThreads) {
  tStatus status;
  pal::tMutexHandle handle = nullptr;
  // mutexCreate writes the new handle through the pointer and leaves the status untouched on
  // success.
  pal::mutexCreate(&handle, status);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(status.code, 0);

  EXPECT_EQ(pal::mutexLock(&handle), 0);
  // A second lock by the owning thread succeeds at once instead of deadlocking, so the mutex is
  // recursive.
  EXPECT_EQ(pal::mutexLock(&handle), 0);  // the owner locks again
  // Probes from a separate thread with trylock on the handle's underlying pthread mutex. Any
  // non-owner gets EBUSY whatever the recursion count is. If the probe does get the lock, it
  // unlocks at once so that the main thread's state stays as it was.
  auto tryFromOtherThread = [&handle] {
    int result = -1;
    std::thread([&] {
      result = pthread_mutex_trylock(&handle->mutex);
      if (result == 0) pthread_mutex_unlock(&handle->mutex);
    }).join();
    return result;
  };
  EXPECT_EQ(tryFromOtherThread(), EBUSY);
  EXPECT_EQ(pal::mutexUnlock(&handle), 0);
  // After one of the two unlocks the count is one, so another thread is still shut out.
  EXPECT_EQ(tryFromOtherThread(), EBUSY);  // still held once
  EXPECT_EQ(pal::mutexUnlock(&handle), 0);
  EXPECT_EQ(tryFromOtherThread(), 0);

  pal::mutexDestroy(&handle);
  EXPECT_NE(handle, nullptr);  // the handle keeps its value
}

TEST(PlatformMutex, StatusHoldingAnErrorYieldsANullHandle) {
  tStatus status = failedStatus();
  // A non-null starting value, so the check below proves that mutexCreate overwrote the handle
  // with null.
  pal::tMutexHandle handle = reinterpret_cast<pal::tMutexHandle>(0x1);
  pal::mutexCreate(&handle, status);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(status.code, -50003);
  pal::mutexDestroy(&handle);  // a null handle is ignored
  EXPECT_EQ(handle, nullptr);
}

// ---- thread controller ------------------------------------------------------

// What a thread saw of itself.
struct ThreadView {
  // Policy and priority stay at -1 until run fills them, so a body that never ran can be told
  // apart from one that ran.
  int policy = -1;
  int priority = -1;
  std::string name;
};

// A body that records its scheduling and name, then waits (bounded) until
// released, so that a test can act while it runs.
class RecordingBody : public pal::iThread {
 public:
  explicit RecordingBody(bool waitForRelease = false) : waitForRelease_(waitForRelease) {}

  // The thread's policy, priority and name are read before taking the lock, then published under
  // mutex_ with a notification for waitStarted. With waitForRelease set, run blocks until release
  // or kBound. runs_ is bumped only as run returns, so runs() == 1 means the body finished.
  void run() override {
    ThreadView view;
    sched_param parameter{};
    pthread_getschedparam(pthread_self(), &view.policy, &parameter);
    view.priority = parameter.sched_priority;
    // Linux thread names hold at most 16 bytes including the NUL; the seventeenth zero byte keeps
    // the text terminated whatever PR_GET_NAME writes.
    char name[17] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    view.name = name;
    std::unique_lock<std::mutex> lock(mutex_);
    view_ = view;
    started_ = true;
    changed_.notify_all();
    // The predicate's result is ignored: a body that is never released still finishes once kBound
    // has passed.
    if (waitForRelease_) changed_.wait_for(lock, kBound, [this] { return released_; });
    runs_.fetch_add(1);
  }

  // Returns false if run has not published its view within kBound.
  bool waitStarted() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kBound, [this] { return started_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Hands back a copy taken under the lock, so a caller never reads view_ while run is writing it.
  ThreadView view() {
    std::lock_guard<std::mutex> lock(mutex_);
    return view_;
  }
  int runs() const { return runs_.load(); }

 private:
  const bool waitForRelease_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool released_ = false;
  ThreadView view_;
  std::atomic<int> runs_{0};
};

TEST(ThreadController, RunsWithTheOrdinaryClassAndItsNameCutTo15Characters) {
  struct Case {
    const char* name;
    const char* seen;
  };
  // A 25-character name keeps its first 15 characters, "vqDevNotifyObse". A name of exactly 15
  // characters, and a shorter one, pass through whole.
  for (const Case& c : {Case{"vqDevNotifyObserverThread", "vqDevNotifyObse"}, Case{"exactly15chars!", "exactly15chars!"},
                        Case{"short", "short"}}) {
    SCOPED_TRACE(c.name);
    RecordingBody body;
    pal::tThreadController controller;
    tStatus status;
    // Priority 0 asks for the ordinary class; the body must then see SCHED_OTHER with priority 0.
    controller.start(&body, 0, c.name, status);
    ASSERT_EQ(status.code, 0);
    // isRunning reports true right after start, whether or not the body has returned yet, and
    // turns false only at join.
    EXPECT_TRUE(controller.isRunning());
    controller.join();
    EXPECT_FALSE(controller.isRunning());
    EXPECT_EQ(body.runs(), 1);
    const ThreadView view = body.view();
    EXPECT_EQ(view.policy, SCHED_OTHER);
    EXPECT_EQ(view.priority, 0);
    EXPECT_EQ(view.name, c.seen);
  }
}

// Whether this process may start real-time threads at all.
bool realTimeAllowed() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  sched_param parameter{};
  parameter.sched_priority = 1;
  pthread_attr_setschedpolicy(&attributes, SCHED_RR);
  pthread_attr_setschedparam(&attributes, &parameter);
  // Without PTHREAD_EXPLICIT_SCHED the policy set above would be ignored and the thread would
  // inherit its creator's class, so creation would succeed even without the right.
  pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, [](void*) -> void* { return nullptr; }, nullptr);
  pthread_attr_destroy(&attributes);
  if (created == 0) pthread_join(thread, nullptr);
  return created == 0;
}

TEST(ThreadController, PositivePriorityAsksForRoundRobin) {
  RecordingBody body;
  pal::tThreadController controller;
  tStatus status;
  // start runs before the probe, so the status holds the controller's own attempt, which the
  // branch below judges.
  controller.start(&body, 3, "vqRealTime", status);
  if (!realTimeAllowed()) {
    // The class is asked for explicitly, so a process without the right to
    // it gets a failure, never a silently ordinary thread.
    EXPECT_EQ(status.code, -52008);
    EXPECT_FALSE(controller.isRunning());
    GTEST_SKIP() << "this process may not start SCHED_RR threads";
  }
  ASSERT_EQ(status.code, 0);
  controller.join();
  const ThreadView view = body.view();
  EXPECT_EQ(view.policy, SCHED_RR);
  EXPECT_EQ(view.priority, 3);
  EXPECT_EQ(view.name, "vqRealTime");
}

TEST(ThreadController, RejectedSchedulingFailsWithoutAThread) {
  for (int32_t priority : {-1, 100}) {  // below SCHED_OTHER's 0, above SCHED_RR's 99
    SCOPED_TRACE(priority);
    RecordingBody body;
    pal::tThreadController controller;
    tStatus status;
    controller.start(&body, priority, "vqRejected", status);
    EXPECT_EQ(status.code, -52008);
    EXPECT_STREQ(status.component, "internal_");
    EXPECT_FALSE(controller.isRunning());
    controller.join();  // nothing to join
    EXPECT_EQ(body.runs(), 0);
  }
}

TEST(ThreadController, StatusHoldingAnErrorStartsNothing) {
  RecordingBody body;
  pal::tThreadController controller;
  tStatus status = failedStatus();
  controller.start(&body, 0, "vqNever", status);
  EXPECT_EQ(status.code, -50003);
  EXPECT_FALSE(controller.isRunning());
  controller.join();
  EXPECT_EQ(body.runs(), 0);
}

TEST(ThreadController, StartingAgainBeforeJoinIsRefusedAndAfterJoinWorks) {
  // This body blocks in run until released, so the controller still owns a live thread while the
  // second start is tried.
  RecordingBody first(true);
  pal::tThreadController controller;
  tStatus status;
  controller.start(&first, 0, "vqFirst", status);
  ASSERT_EQ(status.code, 0);
  // Waiting for the body to start makes sure the first thread is really running, not just
  // requested.
  ASSERT_TRUE(first.waitStarted());

  RecordingBody second;
  tStatus again;
  controller.start(&second, 0, "vqSecond", again);
  // The refused start leaves the owned thread alone, and the second body does not run until it is
  // started again after join.
  EXPECT_EQ(again.code, -52016);
  EXPECT_TRUE(controller.isRunning());  // the first thread is still owned

  first.release();
  controller.join();
  EXPECT_EQ(first.runs(), 1);
  EXPECT_EQ(second.runs(), 0);

  tStatus restart;
  // After join the same controller accepts a new start, and the new thread takes its own name.
  controller.start(&second, 0, "vqSecond", restart);
  ASSERT_EQ(restart.code, 0);
  controller.join();
  EXPECT_EQ(second.runs(), 1);
  EXPECT_EQ(second.view().name, "vqSecond");
}

class ThrowingBody : public pal::iThread {
 public:
  void run() override { throw std::runtime_error("body gave up"); }
};

// The controller adds no handler of its own: a body that lets an exception
// escape ends the process, so every body handles its own failures.
TEST(ThreadControllerDeathTest, AnExceptionLeavingTheBodyIsNotSwallowed) {
  // The threadsafe style re-runs the test binary for the death statement instead of forking a
  // process that already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An empty pattern matches any output; only the process ending is checked.
  EXPECT_DEATH(
      {
        ThrowingBody body;
        pal::tThreadController controller;
        tStatus status;
        controller.start(&body, 0, "vqThrower", status);
        controller.join();
      },
      "");
}

// The destructor neither stops nor joins: owners join first. Here the
// controller's storage outlives it, so the running thread may still read it,
// and the test joins the thread itself once it is done (a thread left
// joinable is leaked).
TEST(ThreadController, DestroyingARunningControllerDoesNotWaitForItsThread) {
  // The body polls atomics rather than waiting on a condition variable, and records its own
  // pthread_t so the test can join it after the controller is gone.
  struct BlockedBody : pal::iThread {
    void run() override {
      thread = pthread_self();
      started.store(true);
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      finished.store(true);
    }
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    pthread_t thread{};
  } body;
  // Raw storage with placement new lets the destructor run explicitly while the bytes stay valid
  // for the still-running thread.
  alignas(pal::tThreadController) unsigned char storage[sizeof(pal::tThreadController)];
  auto* controller = new (storage) pal::tThreadController;
  tStatus status;
  controller->start(&body, 0, "vqBlocked", status);
  ASSERT_EQ(status.code, 0);
  while (!body.started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The destructor returns while the body is still looping, as the finished flag checked next
  // shows.
  controller->~tThreadController();
  EXPECT_FALSE(body.finished.load());
  body.release.store(true);
  // The join goes through the thread id the body recorded, because no controller exists any more.
  EXPECT_EQ(pthread_join(body.thread, nullptr), 0);
  EXPECT_TRUE(body.finished.load());
}

// ---- time base -------------------------------------------------------------

TEST(TimeBase, TableMonotonicClockAndUnitConversion) {
  // initTimeBase fills the table: entry 0 counts nanoseconds at scale 1, and entry 1 counts
  // picoseconds at scale 1000.
  pal::initTimeBase();
  ASSERT_TRUE(pal::timeBaseInitialised());
  EXPECT_EQ(pal::timeBase[0].unitCode, pal::kTimeUnitNanoseconds);
  EXPECT_EQ(pal::timeBase[0].scale, 1u);
  EXPECT_EQ(pal::timeBase[1].unitCode, pal::kTimeUnitPicoseconds);
  EXPECT_EQ(pal::timeBase[1].scale, 1000u);

  // A thousand back-to-back reads must never go backwards.
  int64_t previous = pal::getMonotonicTimeNs();
  for (int i = 0; i < 1000; ++i) {
    const int64_t now = pal::getMonotonicTimeNs();
    ASSERT_GE(now, previous);
    previous = now;
  }

  uint32_t unit = 99;
  const int64_t before = pal::getMonotonicTimeNs();
  // Entry 1 gives the monotonic nanoseconds times 1000 and reports its unit. The result must lie
  // between the nanosecond reads taken before and after it, each scaled by 1000.
  const uint64_t picoseconds = pal::readTimeBase(1, &unit);
  const int64_t after = pal::getMonotonicTimeNs();
  EXPECT_EQ(unit, pal::kTimeUnitPicoseconds);
  EXPECT_GE(picoseconds, static_cast<uint64_t>(before) * 1000);
  EXPECT_LE(picoseconds, static_cast<uint64_t>(after) * 1000);

  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t value;
    uint32_t from;
    uint32_t to;
    uint64_t expected;
  };
  // Conversions toward a coarser unit drop the remainder: 1999 ps gives 1 ns, and 1500 ms gives 1
  // s.
  const Case cases[] = {
      {1, pal::kTimeUnitSeconds, pal::kTimeUnitNanoseconds, 1000000000},
      {1999, pal::kTimeUnitPicoseconds, pal::kTimeUnitNanoseconds, 1},
      {1500, pal::kTimeUnitMilliseconds, pal::kTimeUnitSeconds, 1},
      {2, pal::kTimeUnitMinutes, pal::kTimeUnitSeconds, 120},
      {1, pal::kTimeUnitHours, pal::kTimeUnitMilliseconds, 3600000},
      {7200, pal::kTimeUnitSeconds, pal::kTimeUnitHours, 2},
      {42, pal::kTimeUnitMicroseconds, pal::kTimeUnitMicroseconds, 42},
      // by the factors alone: a product beyond 64 bits keeps its low bits
      {kMax / 2, pal::kTimeUnitSeconds, pal::kTimeUnitPicoseconds, kMax / 2 * 1000000000000u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pal::convertTimeUnits(c.value, c.from, c.to), c.expected)
        << c.value << " from unit " << c.from << " to unit " << c.to;
  }
}

// readTimeBase may be the first use of the table in this process, for example when this test runs
// alone, so the four threads can race to initialise it. Each must still see entry 0 in
// nanoseconds.
TEST(TimeBase, ConcurrentInitialisationIsSafe) {
  std::thread threads[4];
  for (auto& thread : threads) thread = std::thread([] {
      uint32_t unit = 99;
      pal::readTimeBase(0, &unit);
      EXPECT_EQ(unit, pal::kTimeUnitNanoseconds);
    });
  for (auto& thread : threads) thread.join();
}

// ---- version compatibility --------------------------------------------------

TEST(VersionCompatibility, Table) {
  // Four distinct codes, so the code returned shows which rule decided.
  constexpr int32_t kPeerTooOld = -1, kSelfTooOld = -2, kOwnInvalid = -3, kPeerInvalid = -4;
  struct Case {
    uint64_t own, ownOldest, peer, peerOldest;
    bool peerTooOld, selfTooOld;
    int32_t code;
  };
  // Case three: peer 1 is below our oldest compatible 2, so peerTooOld is set; our 3 is not below
  // the peer's oldest 1, so selfTooOld is not. Case four flips this: our 3 is below the peer's
  // oldest 4.
  const Case cases[] = {
      {3, 2, 3, 2, false, false, 0},
      {3, 2, 2, 1, false, false, 0},              // peer at our oldest compatible
      {3, 2, 1, 1, true, false, kPeerTooOld},
      {3, 2, 5, 4, false, true, kSelfTooOld},
      {3, 2, 1, 2, true, false, kPeerInvalid},    // the peer's inconsistent pair wins
      {1, 2, 1, 1, true, false, kOwnInvalid},     // our own inconsistent pair wins last
      {1, 5, 9, 2, false, true, kOwnInvalid},     // own 1 < peer's oldest 2; own pair invalid
      {2, 1, 0, 3, true, true, kPeerInvalid},     // every rule of the peer side applies
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "own (" << c.own << "," << c.ownOldest << ") peer (" << c.peer << ","
                                    << c.peerOldest << ")");
    // The result starts with every field set to a non-default value, so each expectation proves
    // that the check overwrote that field.
    pal::tVersionCompatibility result{true, true, 99};
    pal::checkVersionCompatibility(&result, c.own, c.ownOldest, c.peer, c.peerOldest, kPeerTooOld, kSelfTooOld,
                                   kOwnInvalid, kPeerInvalid);
    EXPECT_EQ(result.peerTooOld, c.peerTooOld);
    EXPECT_EQ(result.selfTooOld, c.selfTooOld);
    // versionCompatibilityCode returns the code that the last deciding rule stored in the result.
    EXPECT_EQ(pal::versionCompatibilityCode(result), c.code);
  }
}

TEST(VersionCompatibility, ZeroCodeNeverOverridesAndKernelCodesPassThrough) {
  pal::tVersionCompatibility result{};
  // The peer's pair is inconsistent, but its code is 0: the earlier code stays.
  pal::checkVersionCompatibility(&result, 3, 2, 1, 2, -1, -2, -3, 0);
  EXPECT_TRUE(result.peerTooOld);
  EXPECT_EQ(result.code, -1);

  // The kernel interface check of the device session.
  const auto kKernelTooOld = static_cast<int32_t>(0xBFFA8186u);
  const auto kLibraryTooOld = static_cast<int32_t>(0xBFFA8187u);
  // Our 3 is below the peer's oldest 4, so selfTooOld is set with the library code. The same
  // result object is reused across these calls.
  pal::checkVersionCompatibility(&result, 3, 2, 4, 4, kKernelTooOld, kLibraryTooOld, -52005, -52003);
  EXPECT_TRUE(result.selfTooOld);
  EXPECT_EQ(result.code, kLibraryTooOld);
  // Peer 1 is below our oldest 2, so the kernel code replaces the earlier library code.
  pal::checkVersionCompatibility(&result, 3, 2, 1, 1, kKernelTooOld, kLibraryTooOld, -52005, -52003);
  EXPECT_EQ(result.code, kKernelTooOld);
}

}  // namespace
