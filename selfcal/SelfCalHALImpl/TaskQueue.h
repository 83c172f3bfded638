// The process-wide task queue on which every call into a calibration library
// runs: callers queue a task and wait for it elsewhere; workers take tasks in
// order and run them outside the lock, each on a copy of its own (or, when
// there is no memory for the copy, on the queued task itself). The pool
// starts with one worker and grows by one whenever a task arrives while no
// worker is idle, up to the bound of the "UpperBoundValueOfThreadsInPool"
// toggle (-1: no bound).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "status/toggles/RuntimeToggles.h"

namespace selfcalhal {

class Task {
 public:
  virtual ~Task() = default;
  virtual Task* clone() const = 0;
  virtual void run() = 0;
  // Runs the task; nothing it throws leaves.
  void runNoThrow() noexcept;
};

class NullTask final : public Task {
 public:
  Task* clone() const override { return new NullTask; }
  void run() override {}
};

// What a caller waits on: the task stores its result, then counts itself
// done. Shared between the task and its waiter, so that a task that
// outlives its waiter (a time-out) writes into cells that still exist.
struct CallCells {
  std::atomic<int32_t> done{0};
  int32_t result = 0;
};

// Runs one call whose result is a signed 32-bit value. A standard exception
// of the call is the result 0 and still counts as done; any other exception
// leaves the cells untouched.
template <class Call>
class FunctorTaskWithReturn final : public Task {
 public:
  FunctorTaskWithReturn(std::shared_ptr<CallCells> cells, Call call) : cells_(std::move(cells)), call_(std::move(call)) {}
  Task* clone() const override { return new FunctorTaskWithReturn(*this); }
  void run() override {
    try {
      if (!call_) throw std::bad_function_call();
      cells_->result = call_();
    } catch (const std::exception&) {
      cells_->result = 0;
    }
    cells_->done.fetch_add(1);
  }

 private:
  std::shared_ptr<CallCells> cells_;
  Call call_;
};

// A task by value: copying clones it, destroying deletes it; an empty
// holder runs nothing.
class TaskHolder {
 public:
  TaskHolder() noexcept = default;
  explicit TaskHolder(std::unique_ptr<Task> task) noexcept : task_(std::move(task)) {}
  TaskHolder(const TaskHolder& other) : task_(other.task_ ? other.task_->clone() : nullptr) {}
  TaskHolder(TaskHolder&&) noexcept = default;
  TaskHolder& operator=(const TaskHolder& other) {
    if (this != &other) task_.reset(other.task_ ? other.task_->clone() : nullptr);
    return *this;
  }
  TaskHolder& operator=(TaskHolder&&) noexcept = default;

  Task& task() noexcept { return task_ ? *task_ : null_; }
  bool empty() const noexcept { return !task_; }

 private:
  std::unique_ptr<Task> task_;
  NullTask null_;
};

class TaskQueue {
 public:
  virtual ~TaskQueue() = default;
  virtual void enqueue(TaskHolder& holder) = 0;
};

class ExpandableThreadedTaskQueue final : public TaskQueue {
 public:
  // Starts that many workers; the toggles' failures are status exceptions.
  explicit ExpandableThreadedTaskQueue(int32_t initialWorkers);
  // Runs every queued task to its end, then joins the workers.
  ~ExpandableThreadedTaskQueue() override;
  ExpandableThreadedTaskQueue(const ExpandableThreadedTaskQueue&) = delete;
  ExpandableThreadedTaskQueue& operator=(const ExpandableThreadedTaskQueue&) = delete;

  // Queues a copy of the holder's task. A worker that cannot be started is
  // the standard system error, no memory for the copy std::bad_alloc; the
  // task is then not queued.
  void enqueue(TaskHolder& holder) override;

  int32_t threadBound() const noexcept { return threadBound_; }
  size_t workerCount();
  int32_t idleCount();

 private:
  int32_t getUpperBoundValueOfThreadsInPool() noexcept;
  void workerLoop() noexcept;
  void addWorkerIfNeeded();

  std::vector<std::thread> workers_;
  std::deque<TaskHolder> tasks_;
  std::mutex lock_;
  std::condition_variable wakeUp_;
  std::atomic<bool> stop_{false};
  int32_t idle_ = 0;
  nVQAPALS100::tStatus accessorStatus_;
  std::unique_ptr<runtime_toggles::SystemSettingsAccessor> settings_;
  std::unique_ptr<runtime_toggles::RuntimeToggles<int, int, 12ul>> toggles_;
  int32_t threadBound_ = -1;
};

// The queue of the whole process, built while the library loads.
ExpandableThreadedTaskQueue& selfCalTaskQueue();

}  // namespace selfcalhal
