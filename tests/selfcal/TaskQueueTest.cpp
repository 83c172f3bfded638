// The growable task queue: the growth rule under the toggle's bound, the
// order of queued tasks, how a task's exceptions end, and the drain at
// destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "selfcal/SelfCalHALImpl/TaskQueue.h"
#include "vqsim.h"

namespace {

using selfcalhal::CallCells;
using selfcalhal::ExpandableThreadedTaskQueue;
using selfcalhal::FunctorTaskWithReturn;
using selfcalhal::TaskHolder;
using Call = std::function<int32_t()>;

class TaskQueueFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vqsim_reset(), 0);
    const std::string folder = std::string(vqsim_rootDir()) + "/var/local/veltrac/systemsettings";
    std::filesystem::create_directories(folder);
    file_ = folder + "/vqrf_features.ini";
    std::filesystem::remove(file_);
  }
  void TearDown() override {
    gate_.set_value();
    std::filesystem::remove(file_);
  }

  std::unique_ptr<ExpandableThreadedTaskQueue> queueWithBound(std::optional<int32_t> bound) {
    if (bound) {
      std::ofstream(file_) << "[vqrfUpperBoundValueOfThreadsInPool]\nValue=" << *bound << "\n";
    }
    auto queue = std::make_unique<ExpandableThreadedTaskQueue>(1);
    for (int i = 0; i < 5000 && queue->idleCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return queue;
  }

  // A task that blocks until the test ends (or the gate opens).
  std::shared_ptr<CallCells> enqueueBlocked(ExpandableThreadedTaskQueue& queue) {
    return enqueue(queue, [gate = opened(), this] {
      ++started_;
      gate.wait();
      return 7;
    });
  }
  std::shared_ptr<CallCells> enqueue(ExpandableThreadedTaskQueue& queue, Call call) {
    auto cells = std::make_shared<CallCells>();
    TaskHolder holder(std::make_unique<FunctorTaskWithReturn<Call>>(cells, std::move(call)));
    queue.enqueue(holder);
    return cells;
  }
  static void waitDone(const CallCells& cells) {
    for (int i = 0; i < 5000 && cells.done.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void waitStarted(int count) {
    for (int i = 0; i < 5000 && started_.load() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::shared_future<void> opened() {
    if (!opened_.valid()) opened_ = gate_.get_future().share();
    return opened_;
  }
  // A fresh gate for the next blocked tasks.
  void newGate() {
    gate_ = std::promise<void>();
    opened_ = {};
  }

  std::string file_;
  std::promise<void> gate_;
  std::shared_future<void> opened_;
  std::atomic<int> started_{0};
};

TEST_F(TaskQueueFixture, GrowsWhileNoWorkerIsIdleUpToTheBound) {
  struct Case {
    std::optional<int32_t> bound;
    int32_t expectedBound;
    size_t workersAfterTwoBusyTasks;
  };
  for (const Case& c : {Case{std::nullopt, -1, 2}, Case{1, 1, 1}, Case{0, 0, 1}, Case{-5, -5, 2}}) {
    SCOPED_TRACE(c.expectedBound);
    newGate();
    started_ = 0;
    auto queue = queueWithBound(c.bound);
    EXPECT_EQ(queue->threadBound(), c.expectedBound);
    EXPECT_EQ(queue->workerCount(), 1u);
    auto first = enqueueBlocked(*queue);
    waitStarted(1);
    auto second = enqueueBlocked(*queue);
    EXPECT_EQ(queue->workerCount(), c.workersAfterTwoBusyTasks);
    gate_.set_value();
    waitDone(*first);
    waitDone(*second);
    EXPECT_EQ(first->done.load(), 1);
    EXPECT_EQ(second->result, 7);
    newGate();
    std::filesystem::remove(file_);
  }
}

TEST_F(TaskQueueFixture, BoundOneRunsQueuedTasksInOrder) {
  auto queue = queueWithBound(1);
  std::mutex mutex;
  std::vector<int> order;
  auto blocker = enqueueBlocked(*queue);
  waitStarted(1);
  std::vector<std::shared_ptr<CallCells>> all;
  for (int i = 0; i < 4; ++i) {
    all.push_back(enqueue(*queue, [&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
      return i;
    }));
  }
  gate_.set_value();
  for (auto& cells : all) waitDone(*cells);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(queue->workerCount(), 1u);
  newGate();
}

TEST_F(TaskQueueFixture, ExceptionsOfACall) {
  auto queue = queueWithBound(std::nullopt);
  auto standard = enqueue(*queue, []() -> int32_t { throw std::runtime_error("x"); });
  auto other = enqueue(*queue, []() -> int32_t { throw 3; });
  auto empty = enqueue(*queue, Call());
  auto after = enqueue(*queue, [] { return 5; });
  waitDone(*standard);
  waitDone(*empty);
  waitDone(*after);
  EXPECT_EQ(standard->done.load(), 1);
  EXPECT_EQ(standard->result, 0);
  EXPECT_EQ(empty->done.load(), 1);  // a missing call is a standard exception
  EXPECT_EQ(after->result, 5);        // the worker went on
  EXPECT_EQ(other->done.load(), 0);   // not counted: its waiter times out
}

TEST_F(TaskQueueFixture, DestructionRunsEveryQueuedTask) {
  auto queue = queueWithBound(1);
  auto blocker = enqueueBlocked(*queue);
  waitStarted(1);
  std::vector<std::shared_ptr<CallCells>> all;
  for (int i = 0; i < 3; ++i) all.push_back(enqueue(*queue, [i] { return i + 1; }));
  auto release = std::async(std::launch::async, [this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate_.set_value();
  });
  queue.reset();
  release.get();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(all[i]->done.load(), 1);
    EXPECT_EQ(all[i]->result, i + 1);
  }
  newGate();
}

}  // namespace
