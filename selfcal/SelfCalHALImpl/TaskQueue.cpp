#include "selfcal/SelfCalHALImpl/TaskQueue.h"

#include <unistd.h>

#include <new>
#include <system_error>

#include "selfcal/SelfCalHALImpl/SelfCalLibrary.h"
#include "status/errors/Exception.h"
#include "status/errors/HandlesAtUnload.h"
#include "status/vqapal/trace.h"

namespace selfcalhal {

void Task::runNoThrow() noexcept {
  try {
    run();
  } catch (const std::exception& error) {
    VQ_TRACE(sdihal::nVQAPAL000::kDiagnosticTraceLevel, "self-calibration task: %s", error.what());
  } catch (...) {
    VQ_TRACE(sdihal::nVQAPAL000::kDiagnosticTraceLevel, "self-calibration task: unknown exception");
  }
}

ExpandableThreadedTaskQueue::ExpandableThreadedTaskQueue(int32_t initialWorkers) {
  settings_ = std::make_unique<runtime_toggles::SystemSettingsAccessor>(accessorStatus_);
  vqerr::throwIfFailed(accessorStatus_);
  toggles_ = std::make_unique<runtime_toggles::RuntimeToggles<int, int, 12ul>>(settings_.get());
  nVQAPALS100::tStatus status;
  toggles_->initialize(runtime_toggles::kFeaturesProduct, runtime_toggles::kFeaturesFileName,
                       runtime_toggles::kFeaturesVendor, status);
  vqerr::throwIfFailed(status);
  threadBound_ = getUpperBoundValueOfThreadsInPool();
  std::lock_guard lock(lock_);
  for (int32_t i = 0; i < initialWorkers; ++i) {
    workers_.emplace_back([this] { workerLoop(); });
  }
}

ExpandableThreadedTaskQueue::~ExpandableThreadedTaskQueue() {
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  wakeUp_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

int32_t ExpandableThreadedTaskQueue::getUpperBoundValueOfThreadsInPool() noexcept {
  int32_t value = 0;
  nVQAPALS100::tStatus status;
  toggles_->getValue(runtime_toggles::kUpperBoundOfThreadsInPool, -1, &value, status);
  return value;
}

size_t ExpandableThreadedTaskQueue::workerCount() {
  std::lock_guard lock(lock_);
  return workers_.size();
}

// With the lock held. The bound is widened as a signed value and compared
// unsigned: a negative bound places no limit.
void ExpandableThreadedTaskQueue::addWorkerIfNeeded() {
  if (idle_ != 0) return;
  if (threadBound_ == -1 || workers_.size() < static_cast<uint64_t>(static_cast<int64_t>(threadBound_))) {
    workers_.emplace_back([this] { workerLoop(); });
  }
}

int32_t ExpandableThreadedTaskQueue::idleCount() {
  std::lock_guard lock(lock_);
  return idle_;
}

void ExpandableThreadedTaskQueue::enqueue(TaskHolder& holder) {
  {
    std::lock_guard lock(lock_);
    addWorkerIfNeeded();
    tasks_.push_back(holder);
  }
  wakeUp_.notify_one();
}

void ExpandableThreadedTaskQueue::workerLoop() noexcept {
  for (;;) {
    TaskHolder mine;
    {
      std::unique_lock lock(lock_);
      ++idle_;
      wakeUp_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      --idle_;
      if (stop_ && tasks_.empty()) return;
      // The worker runs a copy of its own. When there is no memory for one,
      // it takes the queued task itself: the task still runs and is counted
      // done, so that its caller does not wait out its whole time limit for
      // a call that never began.
      try {
        mine = tasks_.front();
      } catch (...) {
        mine = std::move(tasks_.front());
      }
      tasks_.pop_front();
    }
    mine.task().runNoThrow();
  }
}

namespace {

// The process-wide queue. A toggles failure while the library loads does not
// fail the load: the queue is then missing, and every self-calibration call
// reports -52003. When memory ran out instead, or the worker thread could not
// be started (a process at its thread limit), the first self-calibration call
// builds the queue (and starts its worker), or fails as that building fails:
// -52000 for memory, -52003 for the thread (the standard system error); the
// call after it tries again.
struct ProcessQueue {
  std::unique_ptr<ExpandableThreadedTaskQueue> queue;
  // The queue once built, for the calls; cleared before the queue goes.
  std::atomic<ExpandableThreadedTaskQueue*> live{nullptr};
  std::mutex buildLock;
  bool buildAgain = false;  // under buildLock after load
  const pid_t owner = ::getpid();
  ProcessQueue() {
    buildLibraryTable();
    try {
      build();
    } catch (...) {
      VQ_TRACE(sdihal::nVQAPAL000::kDiagnosticTraceLevel, "self-calibration task queue: not built");
    }
  }
  // Builds the queue. A failure for memory, or of the worker's start (the
  // only standard system error of the building), is left for the next call
  // to try again; any other stands for good.
  void build() {
    try {
      queue = std::make_unique<ExpandableThreadedTaskQueue>(1);
      buildAgain = false;
      live.store(queue.get(), std::memory_order_release);
    } catch (const std::bad_alloc&) {
      buildAgain = true;
      throw;
    } catch (const std::system_error&) {
      buildAgain = true;
      throw;
    } catch (const vqerr::ExceptionBase& error) {
      buildAgain = error.status.code == vqerr::vqapalerr_memoryFull;
      throw;
    } catch (...) {
      buildAgain = false;
      throw;
    }
  }
  ExpandableThreadedTaskQueue& get() {
    if (ExpandableThreadedTaskQueue* built = live.load(std::memory_order_acquire)) return *built;
    std::lock_guard<std::mutex> lock(buildLock);
    if (!queue && buildAgain) build();
    if (!queue) VQERR_THROW(vqapalerr_softwareFaultAPALInternalUseOnly);
    return *queue;
  }
  // Stops the workers, once every queued task has run to its end, and
  // destroys the queue: a later self-calibration call finds it missing. A
  // child made by fork() has none of the workers (only the forking thread is
  // copied): stopping them would wait forever on their condition, so the
  // child leaves the queue as it is.
  void end() noexcept {
    std::lock_guard<std::mutex> lock(buildLock);
    live.store(nullptr, std::memory_order_release);
    buildAgain = false;
    if (::getpid() != owner) {
      static_cast<void>(queue.release());
    } else {
      queue.reset();
    }
  }
  ~ProcessQueue() { end(); }
  ProcessQueue(const ProcessQueue&) = delete;
  ProcessQueue& operator=(const ProcessQueue&) = delete;
};

// At an unload the queue goes with its holder. At the process's end the
// queue goes as described (what was queued runs to its end, the workers are
// joined), and the holder stays: a host's exit handler that runs after the
// library's tear-down finds the queue missing, and its self-calibration call
// is refused as when the queue could not be built.
const vqerr::boundary::KeptAtExit<ProcessQueue> processQueue;

struct QueueEndAtExit {
  ~QueueEndAtExit() {
    if (!vqerr::boundary::libraryUnloading()) {
      processQueue->end();
    }
  }
} queueEndAtExit;

}  // namespace

ExpandableThreadedTaskQueue& selfCalTaskQueue() { return processQueue->get(); }

}  // namespace selfcalhal
