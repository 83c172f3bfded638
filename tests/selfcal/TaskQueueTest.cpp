// The growable task queue: the growth rule under the toggle's bound, the
// order of queued tasks, how a task's exceptions end, a task whose copy
// fails on the way into the queue or in the worker, and the drain at
// destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "selfcal/SelfCalHALImpl/SelfCalThreaded.h"
#include "selfcal/SelfCalHALImpl/TaskQueue.h"
#include "tests/support/ClockWrap.h"
#include "tests/support/ThrownCode.h"
#include "vqsim.h"

namespace {

using selfcalhal::CallCells;
using selfcalhal::ExpandableThreadedTaskQueue;
using selfcalhal::FunctorTaskWithReturn;
using selfcalhal::TaskHolder;
using selfcalhal::Task;
using Call = std::function<int32_t()>;

// How long a test waits for a worker to get where it must (started and idle,
// into its task, through it): some thousand times what that takes on a
// loaded machine of two cores under ThreadSanitizer, so that only a worker
// that never gets there misses it.
constexpr std::chrono::seconds kWorkerWait{30};

// Waits until done() holds, or kWorkerWait has passed.
template <class Done>
void waitUntil(Done&& done) {
  const auto deadline = std::chrono::steady_clock::now() + kWorkerWait;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// How many copies of a task may still succeed, and how many were tried.
struct CopyBudget {
  std::atomic<int> left;
  std::atomic<int> tried{0};
  explicit CopyBudget(int copies) : left(copies) {}
};

// Carries a task; each copy of it draws on a shared budget, and once that is
// spent the copy fails as a failed allocation does (std::bad_alloc), as the
// copy of a bound call larger than its small buffer can.
class BudgetedTask final : public Task {
 public:
  BudgetedTask(const TaskHolder& inner, std::shared_ptr<CopyBudget> budget)
      : inner_(inner), budget_(std::move(budget)) {}
  BudgetedTask(const BudgetedTask& other) : inner_(other.inner_), budget_(other.budget_) {
    ++budget_->tried;
    if (budget_->left.fetch_sub(1) <= 0) throw std::bad_alloc();
  }
  BudgetedTask& operator=(const BudgetedTask&) = delete;
  Task* clone() const override { return new BudgetedTask(*this); }
  void run() override { inner_.task().run(); }

 private:
  TaskHolder inner_;
  std::shared_ptr<CopyBudget> budget_;
};

// Hands every task on to a queue, the first one carried with the given copy
// budget.
class BudgetingQueue final : public selfcalhal::TaskQueue {
 public:
  BudgetingQueue(selfcalhal::TaskQueue& queue, std::shared_ptr<CopyBudget> budget)
      : queue_(queue), budget_(std::move(budget)) {}
  void enqueue(TaskHolder& holder) override {
    if (!budget_) return queue_.enqueue(holder);
    TaskHolder carried(std::make_unique<BudgetedTask>(holder, std::exchange(budget_, nullptr)));
    queue_.enqueue(carried);
  }

 private:
  selfcalhal::TaskQueue& queue_;
  std::shared_ptr<CopyBudget> budget_;
};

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
    waitUntil([&] { return queue->idleCount() != 0; });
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
  std::shared_ptr<CallCells> enqueue(selfcalhal::TaskQueue& queue, Call call) {
    auto cells = std::make_shared<CallCells>();
    TaskHolder holder(std::make_unique<FunctorTaskWithReturn<Call>>(cells, std::move(call)));
    queue.enqueue(holder);
    return cells;
  }
  // Behind a busy single worker: a task whose copies have that budget, then
  // an ordinary one; the worker is then let go and the ordinary one waited for.
  struct BudgetedRun {
    std::shared_ptr<CallCells> budgeted, next;
    int runs = 0;
    int copiesTried = 0;
    int doneWhenNextRan = -1;
  };
  BudgetedRun runBehindBusyWorker(int copies) {
    auto queue = queueWithBound(1);
    auto blocker = enqueueBlocked(*queue);
    waitStarted(1);
    BudgetedRun out;
    auto budget = std::make_shared<CopyBudget>(copies);
    auto runs = std::make_shared<std::atomic<int>>(0);
    BudgetingQueue budgeting(*queue, budget);
    out.budgeted = enqueue(budgeting, [runs] {
      ++*runs;
      return 9;
    });
    out.next = enqueue(budgeting, [&out] {
      out.doneWhenNextRan = out.budgeted->done.load();
      return 5;
    });
    gate_.set_value();
    waitDone(*out.next);
    EXPECT_EQ(queue->workerCount(), 1u);
    queue.reset();  // runs whatever is still queued
    out.runs = runs->load();
    out.copiesTried = budget->tried.load();
    newGate();
    return out;
  }

  static void waitDone(const CallCells& cells) {
    waitUntil([&] { return cells.done.load() != 0; });
  }
  void waitStarted(int count) {
    waitUntil([&] { return started_.load() >= count; });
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

// A task is copied into the queue and once more by the worker that takes it,
// and runs before the task queued after it.
TEST_F(TaskQueueFixture, ATaskIsCopiedOnEnqueueAndByItsWorkerThenRuns) {
  const BudgetedRun run = runBehindBusyWorker(2);
  EXPECT_EQ(run.copiesTried, 2);
  EXPECT_EQ(run.runs, 1);
  EXPECT_EQ(run.budgeted->done.load(), 1);
  EXPECT_EQ(run.budgeted->result, 9);
  EXPECT_EQ(run.doneWhenNextRan, 1);
  EXPECT_EQ(run.next->result, 5);
}

// The worker's copy fails (allocation): the worker takes the queued task
// itself, which runs once, in its turn, and is counted done; the same worker
// goes on with the next one.
TEST_F(TaskQueueFixture, ATaskWhoseCopyFailsInTheWorkerRunsAsQueued) {
  const BudgetedRun run = runBehindBusyWorker(1);
  EXPECT_EQ(run.copiesTried, 2);  // not tried again
  EXPECT_EQ(run.runs, 1);
  EXPECT_EQ(run.budgeted->done.load(), 1);
  EXPECT_EQ(run.budgeted->result, 9);
  EXPECT_EQ(run.doneWhenNextRan, 1);
  EXPECT_EQ(run.next->done.load(), 1);
  EXPECT_EQ(run.next->result, 5);
}

// The caller learns of every memory failure of its call at once. The copy
// into the queue failing: std::bad_alloc from the call, nothing queued and
// the library not entered. The worker's copy failing: the call returns the
// library's result. Either way the next call gets the library's result.
// (The clock runs fast, so that a call left waiting for a task that never
// runs times out within a minute; "at once" is within half of that, which
// no call that gets its answer takes, on a loaded machine either.)
TEST_F(TaskQueueFixture, ACallLearnsOfAMemoryFailureAtOnce) {
  static std::atomic<int> entered;
  auto entries = std::make_shared<codegen::trx2selfcaltbdll::SelfCalHAL>();
  entries->SelfCalibrate_ = [](const char*, const char*) -> int32_t {
    ++entered;
    return -7;
  };
  auto queue = queueWithBound(std::nullopt);
  ASSERT_EQ(vqsim_setClock(VQSIM_TIME_SCRIPTED, 240), 0);  // 4 hours in 60 s
  struct Case {
    const char* name;
    int copies;
    bool outOfMemory;
    int32_t result;
    int entered;
  };
  const Case cases[] = {
      {"copy into the queue fails", 0, true, 0, 0},
      {"worker's copy fails", 1, false, -7, 1},
      {"no copy fails", 2, false, -7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    entered = 0;
    auto budget = std::make_shared<CopyBudget>(c.copies);
    BudgetingQueue budgeting(*queue, budget);
    selfcalhal::SelfCalThreaded threaded(entries, &budgeting);
    int32_t result = 0;
    const auto began = std::chrono::steady_clock::now();
    bool outOfMemory = false;
    const int32_t thrown = vqtest::codeOf([&] {
      try {
        result = threaded.callSelfCalibrate("RefIn", "");
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      }
    });
    EXPECT_EQ(thrown, 0);
    EXPECT_EQ(outOfMemory, c.outOfMemory);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(entered.load(), c.entered);
    EXPECT_EQ(threaded.callSelfCalibrate("RefIn", ""), -7);
    EXPECT_EQ(entered.load(), c.entered + 1);
  }
}

// A call begun 5 ms before the picosecond clock reading wraps waits for its
// task across the wrap and returns the library's result, instead of timing
// out after its first sleeps (in a child process: the simulated clock is not
// moved back).
TEST_F(TaskQueueFixture, ACallBegunJustBeforeThePicosecondClockWrapsWaitsForItsResult) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto child = [this]() -> std::string {
    auto entries = std::make_shared<codegen::trx2selfcaltbdll::SelfCalHAL>();
    entries->SelfCalibrate_ = [](const char*, const char*) -> int32_t {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return -7;
    };
    auto queue = queueWithBound(std::nullopt);
    selfcalhal::SelfCalThreaded threaded(entries, queue.get());
    if (!vqtest::moveClockBeforePicosecondWrap(5000000)) return "the clock was not moved\n";
    int32_t result = 0;
    const int32_t thrown = vqtest::codeOf([&] { result = threaded.callSelfCalibrate("RefIn", ""); });
    if (thrown != 0 || result != -7) {
      return "thrown " + std::to_string(thrown) + ", result " + std::to_string(result) + "\n";
    }
    return "";
  };
  EXPECT_EXIT(vqtest::exitWithProblems(child()), ::testing::ExitedWithCode(0), "");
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
