// The kit's reader-writer lock and change-notifier set. Run under
// ThreadSanitizer as well: the contention test is its main customer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fpga/atomicfpxddk/user/sync/ReaderWriterLock.h"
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

TEST(Lock, AStatusWithAnErrorBuildsNothing) {
  tStatus status;
  status.setCode(-1, "caller", "caller.cpp", 1);
  vqfpx::ReaderWriterLock lock(status);
  EXPECT_EQ(status.code, -1);
  EXPECT_EQ(lock.readerCount(), 1);
  EXPECT_FALSE(lock.writerActive());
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
