// The kit's reader-writer lock and change-notifier set. Run under
// ThreadSanitizer as well: the contention test is its main customer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fpga/atomicfpxddk/user/sync/ReaderWriterLock.h"
#include "status/errors/Exception.h"
#include "tests/fpga/support/SyncCalls.h"
#include "tests/support/BlockedThread.h"

namespace {

using namespace std::chrono_literals;
using nVQAPALS100::tStatus;

// Polls until done() or about five seconds passed.
template <class Done>
bool eventually(Done done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(status.code, 0); }
  tStatus status;
  vqfpx::ReaderWriterLock lock{status};
};

TEST_F(LockTest, AWriterWithoutReadersGoesAtOnce) {
  EXPECT_EQ(lock.readerCount(), 1);
  lock.acquireWrite();
  EXPECT_TRUE(lock.writerActive());
  EXPECT_EQ(lock.readerCount(), 0);
  lock.releaseWrite();
  EXPECT_FALSE(lock.writerActive());
  EXPECT_EQ(lock.readerCount(), 1);
  // The no-readers event was reset: the next writer waits for a reader again.
  lock.enterRead();
  std::atomic<bool> written{false};
  std::atomic<pid_t> writerThread{0};
  std::thread writer([&] {
    writerThread = vqtest::currentThreadId();
    vqfpx::WriteGuard guard(lock);
    written = true;
  });
  ASSERT_TRUE(eventually([&] { return lock.writerActive() && writerThread != 0; }));
  ASSERT_TRUE(vqtest::waitUntilBlockedIn(writerThread, {vqtest::kFutexCall}));
  EXPECT_FALSE(written);
  lock.leaveRead();
  writer.join();
  EXPECT_TRUE(written);
}

TEST_F(LockTest, TheWriterWaitsForTheReadersInsideAndHoldsBackNewOnes) {
  std::atomic<int> inside{0};
  std::atomic<bool> release{false};
  std::atomic<bool> writing{false};
  auto reader = [&](std::atomic<bool>& leave) {
    lock.enterRead();
    ++inside;
    while (!leave) std::this_thread::sleep_for(1ms);
    --inside;
    lock.leaveRead();
  };
  std::atomic<bool> leaveFirst{false};
  std::atomic<bool> leaveSecond{false};
  std::thread first(reader, std::ref(leaveFirst));
  std::thread second(reader, std::ref(leaveSecond));
  ASSERT_TRUE(eventually([&] { return inside == 2; }));

  std::atomic<pid_t> writerThread{0};
  std::thread writer([&] {
    writerThread = vqtest::currentThreadId();
    lock.acquireWrite();
    writing = true;
    EXPECT_EQ(inside, 0);
    while (!release) std::this_thread::sleep_for(1ms);
    writing = false;
    lock.releaseWrite();
  });
  ASSERT_TRUE(eventually([&] { return lock.writerActive(); }));

  std::atomic<bool> leaveThird{true};
  std::atomic<bool> thirdEntered{false};
  std::atomic<pid_t> thirdThread{0};
  std::thread third([&] {
    thirdThread = vqtest::currentThreadId();
    lock.enterRead();
    thirdEntered = true;
    EXPECT_FALSE(writing);
    lock.leaveRead();
  });
  ASSERT_TRUE(eventually([&] { return thirdThread != 0; }));
  ASSERT_TRUE(vqtest::waitUntilBlockedIn(thirdThread, {vqtest::kFutexCall}));
  EXPECT_FALSE(thirdEntered);

  leaveFirst = true;
  first.join();
  ASSERT_TRUE(vqtest::waitUntilBlockedIn(writerThread, {vqtest::kFutexCall}));
  EXPECT_FALSE(writing);  // one reader still inside

  leaveSecond = true;
  second.join();
  ASSERT_TRUE(eventually([&] { return writing.load(); }));
  ASSERT_TRUE(vqtest::waitUntilBlockedIn(thirdThread, {vqtest::kFutexCall}));
  EXPECT_FALSE(thirdEntered);  // held back until the release

  release = true;
  writer.join();
  third.join();
  EXPECT_TRUE(thirdEntered);
  EXPECT_EQ(lock.readerCount(), 1);
  (void)leaveThird;
}

TEST_F(LockTest, WritersQueueOneAtATime) {
  lock.acquireWrite();
  std::atomic<bool> second{false};
  std::atomic<pid_t> writerThread{0};
  std::thread writer([&] {
    writerThread = vqtest::currentThreadId();
    lock.acquireWrite();
    second = true;
    lock.releaseWrite();
  });
  ASSERT_TRUE(eventually([&] { return writerThread != 0; }));
  ASSERT_TRUE(vqtest::waitUntilBlockedIn(writerThread, {vqtest::kFutexCall}));
  EXPECT_FALSE(second);
  lock.releaseWrite();
  writer.join();
  EXPECT_TRUE(second);
  EXPECT_EQ(lock.readerCount(), 1);
}

TEST_F(LockTest, TheQueuedWriterWaitsForTheReadersThatEnteredAfterTheFirstRelease) {
  // The first writer holds the lock; the second queues on the writer mutex
  // and two readers wait for the first writer to be done. When it releases,
  // the readers get in before the second writer takes the count (the gate
  // holds it right after it got the writer mutex, as a slow thread would be):
  // it must then wait until both have left.
  lock.acquireWrite();

  vqtest::sync::LockGate gate;
  std::atomic<bool> writing{false};
  std::atomic<bool> release{false};
  std::atomic<pid_t> writerThread{0};
  std::thread writer([&] {
    writerThread = vqtest::currentThreadId();
    gate.armForThisThread();
    lock.acquireWrite();
    writing = true;
    while (!release) std::this_thread::sleep_for(1ms);
    writing = false;
    lock.releaseWrite();
  });
  ASSERT_TRUE(eventually([&] { return writerThread != 0; }));
  ASSERT_TRUE(vqtest::waitUntilBlockedIn(writerThread, {vqtest::kFutexCall}));
  EXPECT_FALSE(gate.reached());  // waiting for the writer mutex

  std::atomic<int> inside{0};
  std::atomic<int> sawWriter{0};
  std::atomic<bool> leave[2] = {false, false};
  std::atomic<pid_t> readerThreads[2] = {0, 0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&, r] {
      readerThreads[r] = vqtest::currentThreadId();
      lock.enterRead();
      ++inside;
      while (!leave[r]) {
        if (writing) ++sawWriter;
        std::this_thread::sleep_for(1ms);
      }
      --inside;
      lock.leaveRead();
    });
  }
  for (auto& thread : readerThreads) {
    ASSERT_TRUE(eventually([&] { return thread != 0; }));
    ASSERT_TRUE(vqtest::waitUntilBlockedIn(thread, {vqtest::kFutexCall}));
  }
  EXPECT_EQ(inside, 0);
  EXPECT_EQ(lock.readerCount(), 0);  // each reader backed its entry out

  lock.releaseWrite();
  ASSERT_TRUE(eventually([&] { return gate.reached() && inside == 2; }));
  EXPECT_EQ(lock.readerCount(), 3);
  EXPECT_FALSE(lock.writerActive());

  gate.open();
  ASSERT_TRUE(eventually([&] { return lock.writerActive(); }));
  ASSERT_TRUE(vqtest::waitUntilBlockedIn(writerThread, {vqtest::kFutexCall}));
  EXPECT_FALSE(writing);
  EXPECT_EQ(lock.readerCount(), 2);  // the base taken, both readers inside

  leave[0] = true;
  readers[0].join();
  ASSERT_TRUE(vqtest::waitUntilBlockedIn(writerThread, {vqtest::kFutexCall}));
  EXPECT_FALSE(writing);  // one reader still inside
  EXPECT_EQ(lock.readerCount(), 1);

  leave[1] = true;
  readers[1].join();
  ASSERT_TRUE(eventually([&] { return writing.load(); }));
  EXPECT_EQ(lock.readerCount(), 0);
  EXPECT_EQ(sawWriter, 0);

  release = true;
  writer.join();
  EXPECT_EQ(lock.readerCount(), 1);
  EXPECT_FALSE(lock.writerActive());
}

TEST_F(LockTest, ReadersAndWritersUnderContention) {
  // Two plain counters that writers keep equal; readers must never see them
  // differ, and no reader may be inside while a writer is.
  uint64_t first = 0;
  uint64_t second = 0;
  std::atomic<int> readersInside{0};
  std::atomic<int> writersInside{0};
  std::atomic<int> violations{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < 4; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        vqfpx::ReadGuard guard(lock);
        ++readersInside;
        if (writersInside != 0 || first != second) ++violations;
        --readersInside;
      }
    });
  }
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        vqfpx::WriteGuard guard(lock);
        if (++writersInside != 1 || readersInside != 0) ++violations;
        ++first;
        std::this_thread::yield();
        ++second;
        --writersInside;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(violations, 0);
  EXPECT_EQ(first, 600u);
  EXPECT_EQ(second, 600u);
  EXPECT_EQ(lock.readerCount(), 1);
  EXPECT_FALSE(lock.writerActive());
}

// What the lock's and the set's construction and destruction did to mutexes
// and condition variables.
namespace lockbuild {

using vqtest::sync::Call;
using vqtest::sync::Record;
using vqtest::sync::SyncCallWatch;

// The initialisations of a record list that succeeded, and its
// destructions, each in order.
std::vector<Record> builtOf(const std::vector<Record>& records) {
  std::vector<Record> built;
  for (const Record& record : records) {
    if ((record.call == Call::mutexInit || record.call == Call::conditionInit) && record.result == 0) {
      built.push_back(record);
    }
  }
  return built;
}

std::vector<Record> destroyedOf(const std::vector<Record>& records) {
  std::vector<Record> destroyed;
  for (const Record& record : records) {
    if (record.call == Call::mutexDestroy || record.call == Call::conditionDestroy) destroyed.push_back(record);
  }
  return destroyed;
}

// "M" and "C" for each initialisation of the list, lower case for a failed one.
std::string initialisations(const std::vector<Record>& records) {
  std::string text;
  for (const Record& record : records) {
    if (record.call == Call::mutexInit) text += record.result == 0 ? 'M' : 'm';
    if (record.call == Call::conditionInit) text += record.result == 0 ? 'C' : 'c';
  }
  return text;
}

// Destruction takes down exactly what was built, the last built first: the
// writer-done event (its mutex, then its condition), the no-readers event
// likewise, the count mutex, the writer mutex.
void expectBuiltTakenDown(const std::vector<Record>& records) {
  const std::vector<Record> built = builtOf(records);
  const std::vector<Record> destroyed = destroyedOf(records);
  ASSERT_EQ(destroyed.size(), built.size());
  for (size_t i = 0; i < built.size(); ++i) {
    const Record& expected = built[built.size() - 1 - i];
    EXPECT_EQ(destroyed[i].object, expected.object) << "destruction " << i;
    EXPECT_EQ(destroyed[i].call, expected.call == Call::mutexInit ? Call::mutexDestroy : Call::conditionDestroy)
        << "destruction " << i;
    EXPECT_EQ(destroyed[i].result, 0) << "destruction " << i;
  }
}

}  // namespace lockbuild

TEST(Lock, EachFailingStepOfTheConstruction) {
  using namespace lockbuild;
  // Construction builds, in member order: the writer mutex, the count mutex,
  // the no-readers event (condition, then mutex), the writer-done event
  // likewise. A failure ends it there.
  struct Case {
    const char* name;
    Call failing;
    unsigned failAt;
    int64_t code;
    uint64_t line;
    const char* initialisations;
  };
  const Case cases[] = {
      {"nothing fails", Call::mutexInit, 0, 0, 0, "MMCMCM"},
      {"writer mutex", Call::mutexInit, 1, -52003, 588, "m"},
      {"count mutex", Call::mutexInit, 2, -52003, 588, "Mm"},
      {"no-readers condition", Call::conditionInit, 1, -52008, 1352, "MMc"},
      {"no-readers mutex", Call::mutexInit, 3, -52003, 588, "MMCm"},
      {"writer-done condition", Call::conditionInit, 2, -52008, 1352, "MMCMc"},
      {"writer-done mutex", Call::mutexInit, 4, -52003, 588, "MMCMCm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tStatus status;
    std::vector<Record> records;
    int32_t count = 0;
    bool active = true;
    {
      SyncCallWatch watch(c.failing, c.failAt);
      {
        vqfpx::ReaderWriterLock lock(status);
        count = lock.readerCount();
        active = lock.writerActive();
      }
      records = watch.records();
      EXPECT_EQ(watch.injected(), c.failAt != 0);
    }
    EXPECT_EQ(status.code, c.code);
    if (c.code != 0) {
      EXPECT_STREQ(status.component, "internal_");
      EXPECT_STREQ(status.file, "vqapal/quarks/synchronization");
      EXPECT_EQ(status.line, c.line);
    }
    EXPECT_EQ(initialisations(records), c.initialisations);
    expectBuiltTakenDown(records);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(active);
  }
}

TEST(Lock, AStatusWithAnErrorBuildsNothing) {
  using namespace lockbuild;
  // An error builds nothing; a warning, the nearest ordinary status, builds
  // the whole lock and stays as it was.
  for (const int64_t given : {int64_t{-1}, int64_t{1}}) {
    SCOPED_TRACE(given);
    tStatus status;
    status.setCode(given, "caller", "caller.cpp", 1);
    std::vector<Record> records;
    {
      SyncCallWatch watch;
      {
        vqfpx::ReaderWriterLock lock(status);
        EXPECT_EQ(lock.readerCount(), 1);
        EXPECT_FALSE(lock.writerActive());
      }
      records = watch.records();
    }
    EXPECT_EQ(status.code, given);
    EXPECT_STREQ(status.file, "caller.cpp");
    EXPECT_EQ(initialisations(records), given < 0 ? "" : "MMCMCM");
    expectBuiltTakenDown(records);
  }
}

struct CountingHandler : vqfpx::IChangeNotificationHandler {
  void notify() override {
    ++calls;
    if (order != nullptr) order->push_back(this);
    if (fail) throw std::runtime_error(failure);
  }
  int calls = 0;
  bool fail = false;
  const char* failure = "handler failed";
  std::vector<CountingHandler*>* order = nullptr;
};

TEST(ChangeNotifierSet, CountsRegistrations) {
  vqfpx::ChangeNotifierSet set;
  std::vector<CountingHandler*> order;
  CountingHandler a;
  CountingHandler b;
  a.order = b.order = &order;
  set.add(&b);
  set.add(&a);
  set.add(&b);
  set.notifyAll();
  EXPECT_EQ(order, (std::vector<CountingHandler*>{&b, &a}));  // once each, first registration first
  set.remove(&b);
  set.notifyAll();
  EXPECT_EQ(b.calls, 2);
  set.remove(&b);
  CountingHandler stranger;
  set.remove(&stranger);
  set.notifyAll();
  EXPECT_EQ(b.calls, 2);
  EXPECT_EQ(a.calls, 3);
}

TEST(ChangeNotifierSet, AFailingMutexIsThrown) {
  using namespace lockbuild;
  // Its one mutex failing throws -52003 and leaves nothing to destroy; built,
  // the set destroys it with itself.
  for (const unsigned failAt : {1u, 0u}) {
    SCOPED_TRACE(failAt);
    std::vector<Record> records;
    int32_t code = 0;
    {
      SyncCallWatch watch(Call::mutexInit, failAt);
      try {
        std::optional<vqfpx::ChangeNotifierSet> set;
        set.emplace();
        CountingHandler handler;
        set->add(&handler);
        set->notifyAll();
        EXPECT_EQ(handler.calls, 1);
      } catch (const vqerr::ExceptionBase& error) {
        code = error.status.code;
      }
      records = watch.records();
    }
    EXPECT_EQ(code, failAt != 0 ? -52003 : 0);
    EXPECT_EQ(initialisations(records), failAt != 0 ? "m" : "M");
    expectBuiltTakenDown(records);
  }
}

TEST(ChangeNotifierSet, AThrowingHandlerReleasesTheMutex) {
  vqfpx::ChangeNotifierSet set;
  CountingHandler failing;
  failing.fail = true;
  set.add(&failing);
  EXPECT_THROW(set.notifyAll(), std::runtime_error);
  std::thread other([&] { set.remove(&failing); });  // would block on a held mutex
  other.join();
  set.notifyAll();
  EXPECT_EQ(failing.calls, 1);
}

TEST(ChangeNotifierSet, AThrowingHandlerEndsTheRound) {
  vqfpx::ChangeNotifierSet set;
  std::vector<CountingHandler*> order;
  CountingHandler first;
  CountingHandler second;
  CountingHandler third;
  first.order = second.order = third.order = &order;
  second.fail = true;
  set.add(&first);
  set.add(&second);
  set.add(&third);
  // The handler's exception passes on; the handlers after it are not called.
  try {
    set.notifyAll();
    ADD_FAILURE() << "the handler's exception was swallowed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "handler failed");
  }
  EXPECT_EQ(order, (std::vector<CountingHandler*>{&first, &second}));
  second.fail = false;
  set.notifyAll();
  EXPECT_EQ(third.calls, 1);
}

}  // namespace
