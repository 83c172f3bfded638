// Demotion notifications from the simulated driver reach the host's demotion
// function on the session's reader thread; forged ones do not.
#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/routing/adaptor/AdaptorSupport.h"

namespace {

using namespace std::chrono_literals;

struct DemotionLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int32_t> reasons;
  void* context = nullptr;
  void* destroyFromCallback = nullptr;  // a session handle to destroy on the first call
  bool returned = false;

  static void record(void* context, int32_t reason, vq8217hal_Status* status) {
    auto* self = static_cast<DemotionLog*>(context);
    // What the host writes into its status goes nowhere and is not leaked.
    if (status->reallocate(status, 64)) {
      std::strcpy(status->json, "{\"host\":\"text\"}");
      status->code = -1;
    }
    void* session = nullptr;
    {
      std::lock_guard lock(self->mutex);
      self->reasons.push_back(reason);
      self->context = context;
      session = std::exchange(self->destroyFromCallback, nullptr);
    }
    if (session != nullptr) vqroco_ra_vq8217hal_destroySession(session);
    std::lock_guard lock(self->mutex);
    self->returned = true;
    self->changed.notify_all();
  }

  bool waitFor(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return reasons.size() >= count && returned; });
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return reasons.size();
  }
};

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// The times the calling thread has slept so far (its voluntary context
// switches): what neither the machine's load nor its speed moves.
long sleepsOfThisThread() {
  rusage usage{};
  return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nvcsw : -1;
}

// What a host whose demotion function holds its first call keeps: the calls
// made so far, and whether the first was released.
struct HeldCalls {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  bool released = false;

  bool waitForCalls(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return calls >= count; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

// A host whose demotion function holds its first call until released, and
// notes how often the reader thread has slept as it leaves that call and as
// it enters the next one.
struct CountedDemotions : HeldCalls {
  long sleepsLeavingTheFirst = -1;
  long sleepsEnteringTheSecond = -1;

  static void record(void* context, int32_t, vq8217hal_Status*) {
    auto* self = static_cast<CountedDemotions*>(context);
    const long entering = sleepsOfThisThread();
    std::unique_lock lock(self->mutex);
    if (++self->calls == 2) self->sleepsEnteringTheSecond = entering;
    self->changed.notify_all();
    if (self->calls == 1) {
      self->changed.wait(lock, [&] { return self->released; });
      self->sleepsLeavingTheFirst = sleepsOfThisThread();
    }
  }
};

class DemotionTest : public vqtest::AdaptorFixture {
 protected:
  void SetUp() override {
    AdaptorFixture::SetUp();
    readers = vqtest::threadsNamed("vq8217hal");
    before = vqtest::threadsRunningOrWaiting();
  }
  void TearDown() override {
    counted.release();  // a reader still held lets go before its session goes
    AdaptorFixture::TearDown();
  }
  // The context the last session registered with the driver.
  uint64_t registeredContext() {
    const auto registrations = vqtest::loggedRequests(vqtest::kRegisterNotification);
    return registrations.empty() ? 0 : registrations.back().at<uint64_t>(0);
  }
  DemotionLog log;
  CountedDemotions counted;  // outlives the sessions, which go at tear-down
  size_t readers = 0;
  vqtest::ThreadIds before;
};

TEST_F(DemotionTest, TheDriversDemotionCallsTheHostFunctionOnANamedReaderThread) {
  void* session = create(&DemotionLog::record, &log);
  // The thread names itself once it runs.
  EXPECT_TRUE(eventually([&] { return vqtest::threadsNamed("vq8217hal") == readers + 1; }));
  ASSERT_EQ(vqsim_routingDemote(devicePath.c_str()), 1);
  ASSERT_TRUE(log.waitFor(1));
  EXPECT_EQ(log.reasons[0], 101);
  EXPECT_EQ(log.context, &log);

  // The reader thread runs under the normal scheduling class.
  bool found = false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "vq8217hal") {
      EXPECT_EQ(sched_getscheduler(std::stoi(entry.path().filename())), SCHED_OTHER);
      found = true;
    }
  }
  EXPECT_TRUE(found);

  // Destruction returns after the thread has ended.
  destroy(session);
  EXPECT_TRUE(vqtest::threadsBackTo(before));
  EXPECT_EQ(vqsim_routingDemote(devicePath.c_str()), 0);
}

TEST_F(DemotionTest, ForgedAndOtherMessagesAreDropped) {
  create(&DemotionLog::record, &log);
  const uint64_t context = registeredContext();
  ASSERT_NE(context, 0u);
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(vqsim_notifyReader(context, 4321, 1, context, data, 4), 0);         // not from the kernel
  EXPECT_EQ(vqsim_notifyReader(context, 0, 1, context + 16, data, 4), 0);       // an unknown context
  EXPECT_EQ(vqsim_notifyReader(context, 0, 1, 0, data, 4), 0);                  // no context at all
  EXPECT_EQ(vqsim_notifyReader(context, 0, 2, context, data, 4), 0);            // the other message kind
  EXPECT_EQ(vqsim_notifyReader(context, 0, 2, context + 16, data, 4), 0);       // ... naming no object
  EXPECT_EQ(vqsim_notifyReader(context, 0, 2, 0, data, 4), 0);                  // ... or none
  EXPECT_EQ(vqsim_notifyReader(context, 0, 7, context, data, 4), 0);            // no message kind
  EXPECT_EQ(vqsim_notifyReader(context, 0, 1, context, data, 4), 0);            // delivered
  ASSERT_TRUE(log.waitFor(1));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(log.count(), 1u);
}

// A host whose demotion function holds its first call until released.
struct HeldDemotions : HeldCalls {
  static void record(void* context, int32_t reason, vq8217hal_Status*) {
    auto* self = static_cast<HeldDemotions*>(context);
    std::unique_lock lock(self->mutex);
    EXPECT_EQ(reason, 101);
    const bool first = ++self->calls == 1;
    self->changed.notify_all();
    if (first) self->changed.wait(lock, [&] { return self->released; });
  }
};

// A demotion the driver queued before the session was destroyed still
// reaches the host: destruction unregisters first, but the reader takes what
// is queued before it sees the stop, and the session waits for it.
TEST_F(DemotionTest, ADemotionQueuedBeforeDestructionStillReachesTheHost) {
  HeldDemotions host;
  void* session = create(&HeldDemotions::record, &host);
  std::erase(sessions, session);
  const uint64_t context = registeredContext();
  ASSERT_EQ(vqsim_notifyReader(context, 0, 1, context, nullptr, 0), 0);
  ASSERT_TRUE(host.waitForCalls(1));
  // The first call is held; the second demotion waits on the socket.
  ASSERT_EQ(vqsim_notifyReader(context, 0, 1, context, nullptr, 0), 0);
  std::thread destroyer([&] { vqroco_ra_vq8217hal_destroySession(session); });
  EXPECT_TRUE(eventually([] { return vqtest::loggedRequests(vqtest::kUnregisterNotification).size() == 1; }));
  // Let the destruction reach its wait for the reader, where the stop byte is
  // already written, before the host lets go.
  std::this_thread::sleep_for(20ms);
  host.release();
  destroyer.join();
  // Destruction returned after both calls.
  std::lock_guard lock(host.mutex);
  EXPECT_EQ(host.calls, 2);
  EXPECT_TRUE(vqtest::threadsBackTo(before));
}

// Reads that fail are passed over without a pause: the reader goes on to the
// next message queued behind them without sleeping, so a demotion behind
// many of them reaches the host at once. Counted in the reader's own sleeps
// (a pause of any length after each failed read is a sleep each), not timed:
// the messages are queued while the host holds the reader in a first
// demotion, so that none of its reads waits for a message either.
TEST_F(DemotionTest, FailedReadsDoNotHoldUpTheNextDemotion) {
  CountedDemotions& host = counted;
  void* session = create(&CountedDemotions::record, &host);
  const uint64_t context = registeredContext();
  ASSERT_EQ(vqsim_notifyReader(context, 0, 1, context, nullptr, 0), 0);
  ASSERT_TRUE(host.waitForCalls(1));
  // Message kind 7 is no kind the reader knows: each such read fails.
  constexpr int kFailedReads = 64;
  for (int sent = 0; sent < kFailedReads; ++sent) {
    ASSERT_EQ(vqsim_notifyReader(context, 0, 7, context, nullptr, 0), 0) << sent;
  }
  ASSERT_EQ(vqsim_notifyReader(context, 0, 1, context, nullptr, 0), 0);
  host.release();
  ASSERT_TRUE(host.waitForCalls(2));
  // The failed reads reached the host with nothing: its reader takes every
  // queued message before the session's end.
  destroy(session);
  std::lock_guard lock(host.mutex);
  EXPECT_EQ(host.calls, 2);
  ASSERT_GE(host.sleepsLeavingTheFirst, 0);
  EXPECT_LT(host.sleepsEnteringTheSecond - host.sleepsLeavingTheFirst, kFailedReads / 2)
      << "the reader slept between the failed reads";
}

TEST_F(DemotionTest, ASessionWithoutDemotionFunctionStillRegistersAndIgnoresThem) {
  void* session = create();
  EXPECT_TRUE(eventually([&] { return vqtest::threadsNamed("vq8217hal") == readers + 1; }));
  EXPECT_EQ(vqtest::loggedRequests(vqtest::kRegisterNotification).size(), 1u);
  EXPECT_EQ(vqsim_routingDemote(devicePath.c_str()), 1);
  destroy(session);
  EXPECT_TRUE(vqtest::threadsBackTo(before));
}

TEST_F(DemotionTest, AHostMayDestroyTheSessionFromItsDemotionFunction) {
  void* session = create(&DemotionLog::record, &log);
  void* other = create(&DemotionLog::record, &log);
  std::erase(sessions, session);
  log.destroyFromCallback = session;
  const uint64_t context = vqtest::loggedRequests(vqtest::kRegisterNotification).front().at<uint64_t>(0);
  ASSERT_EQ(vqsim_notifyReader(context, 0, 1, context, nullptr, 0), 0);
  ASSERT_TRUE(log.waitFor(1));
  // The destroyed session's thread ends on its own; the other one stays.
  EXPECT_TRUE(eventually([&] { return vqtest::threadsNamed("vq8217hal") == readers + 1; }));
  vqtest::HostStatus closed;
  vqroco_ra_vq8217hal_programRoute(session, 1, &closed);
  EXPECT_EQ(closed.code(), -52005);
  EXPECT_EQ(vqsim_notifyReader(context, 0, 1, context, nullptr, 0), -ENOENT);
  destroy(other);
  EXPECT_TRUE(vqtest::threadsBackTo(before));
}

}  // namespace
