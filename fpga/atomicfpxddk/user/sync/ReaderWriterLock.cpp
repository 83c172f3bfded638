/*
 * Implements the pthread mutex and event, and builds on them a reader-writer lock and a
 * reference-counted handler set. The lock's reader count starts at 1, which is the writer's share.
 * A writer removes that 1 and waits on noReaders, which is set by whichever thread drives the
 * count to 0. Readers that meet an active writer give back their hold and wait on writerDone. Each
 * initialise does nothing once the status holds an error, so the first setup failure is the one
 * reported.
 */
#include "fpga/atomicfpxddk/user/sync/ReaderWriterLock.h"

#include <time.h>

#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqfpx {

namespace sync {

namespace {

// The platform's synchronization header reports these failures, as a site
// of the platform layer.
constexpr const char* kSyncComponent = "internal_sdi_hal24u";
constexpr const char* kSyncFile = "vqapal/quarks/synchronization";
constexpr uint64_t kMutexFailureLine = 588;
constexpr uint64_t kConditionFailureLine = 1352;

}  // namespace

RecursiveMutex::~RecursiveMutex() { destroy(); }

void RecursiveMutex::destroy() noexcept {
  // Only a mutex that was initialised gets destroyed, and a second call does nothing.
  if (initialised_) {
    (void)pthread_mutex_destroy(&mutex_);
    initialised_ = false;
  }
}

void RecursiveMutex::initialise(nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  pthread_mutexattr_t attributes;
  bool ok = pthread_mutexattr_init(&attributes) == 0;
  if (ok) {
    // Only a failing type setting or a failing mutex creation fails the call; if the
    // priority-inheritance protocol is refused, the mutex is made without it.
    ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0;
    (void)pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    ok = ok && pthread_mutex_init(&mutex_, &attributes) == 0;
    (void)pthread_mutexattr_destroy(&attributes);
  }
  if (!ok) {
    status.setCode(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, kSyncComponent, kSyncFile,
                   kMutexFailureLine);
    return;
  }
  initialised_ = true;
}

Event::~Event() {
  // The mutex first, then the condition.
  mutex_.destroy();
  if (conditionInitialised_) {
    (void)pthread_cond_destroy(&condition_);
  }
}

void Event::initialise(bool autoReset, bool signalled, nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  pthread_condattr_t attributes;
  int result;
  // If the attribute setup or the monotonic-clock choice fails, a default condition is made
  // instead, so only pthread_cond_init itself can report an error.
  if (pthread_condattr_init(&attributes) != 0) {
    result = pthread_cond_init(&condition_, nullptr);
  } else if (pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) != 0) {
    (void)pthread_condattr_destroy(&attributes);
    result = pthread_cond_init(&condition_, nullptr);
  } else {
    result = pthread_cond_init(&condition_, &attributes);
    (void)pthread_condattr_destroy(&attributes);
  }
  if (result != 0) {
    status.setCode(vqerr::vqapalerr_osFault, kSyncComponent, kSyncFile, kConditionFailureLine);
    return;
  }
  // This is marked before the mutex is set up, so the destructor still frees the condition when
  // the mutex step fails.
  conditionInitialised_ = true;
  mutex_.initialise(status);
  autoReset_ = autoReset;
  signalled_ = signalled;
}

void Event::set() noexcept {
  mutex_.lock();
  signalled_ = true;
  if (autoReset_) {
    (void)pthread_cond_signal(&condition_);
  } else {
    (void)pthread_cond_broadcast(&condition_);
  }
  mutex_.unlock();
}

void Event::reset() noexcept {
  mutex_.lock();
  signalled_ = false;
  mutex_.unlock();
}

void Event::wait() noexcept {
  mutex_.lock();
  // The loop absorbs spurious wakeups. A failing wait leaves the loop early, and the method
  // returns without having seen the event set.
  while (!signalled_) {
    if (pthread_cond_wait(&condition_, mutex_.native()) != 0) {
      break;
    }
  }
  if (autoReset_) {
    signalled_ = false;
  }
  mutex_.unlock();
}

}  // namespace sync

ReaderWriterLockBase::ReaderWriterLockBase(nVQAPALS100::tStatus& status) noexcept {
  writerMutex_.initialise(status);
  countMutex_.initialise(status);
  noReaders_.initialise(false, false, status);
  writerDone_.initialise(false, true, status);
}

ReaderWriterLockBase::~ReaderWriterLockBase() = default;

ReaderWriterLock::~ReaderWriterLock() = default;

void ReaderWriterLockBase::lastReaderLeft() noexcept {
  // The count reached 0, which only happens while a writer waits: redo the
  // last step under the count mutex, so that the release cannot interleave.
  readerCount_.fetch_add(1);
  countMutex_.lock();
  // Example: with one reader inside and a writer waiting, the count is 0. The add above makes it
  // 1, this subtraction returns 1, and the event is set with the count back at 0.
  if (readerCount_.fetch_sub(1) == 1) {
    noReaders_.set();
  }
  countMutex_.unlock();
}

void ReaderWriterLockBase::yieldToWriter() noexcept {
  countMutex_.lock();
  if (readerCount_.fetch_sub(1) == 1) {
    noReaders_.set();
  }
  countMutex_.unlock();
  writerDone_.wait();
}

void ReaderWriterLockBase::acquireWrite() noexcept {
  writerMutex_.lock();
  // writerDone is cleared before the flag goes up, so a reader that sees the flag blocks until
  // releaseWrite.
  writerDone_.reset();
  writerActive_.store(1);
  // This removes the writer's 1. A result of 1 means no reader was inside (count 1 to 0), and the
  // wait below returns at once.
  if (readerCount_.fetch_sub(1) == 1) {
    noReaders_.set();  // nobody inside: go ahead
  }
  noReaders_.wait();
}

void ReaderWriterLockBase::releaseWrite() noexcept {
  // The writer's 1 is restored and noReaders cleared under the count mutex, so no yielding
  // reader's decrement interleaves. writerMutex is let go last, so the next writer can start only
  // after this reset.
  countMutex_.lock();
  readerCount_.fetch_add(1);
  noReaders_.reset();
  writerActive_.store(0);
  writerDone_.set();
  countMutex_.unlock();
  writerMutex_.unlock();
}

ChangeNotifierSet::ChangeNotifierSet() {
  nVQAPALS100::tStatus status;
  mutex_.initialise(status);
  if (status.isError()) {
    VQERR_THROW(vqapalerr_softwareFaultAPALInternalUseOnly);
  }
}

void ChangeNotifierSet::add(IChangeNotificationHandler* handler) {
  const sync::ScopedLock lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.handler == handler) {
      ++entry.count;
      return;
    }
  }
  entries_.push_back({handler, 1});
}

void ChangeNotifierSet::remove(IChangeNotificationHandler* handler) noexcept {
  const sync::ScopedLock lock(mutex_);
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (entry->handler == handler) {
      // An unknown handler is ignored; an entry leaves the list only when its count drops to 0.
      if (--entry->count == 0) {
        entries_.erase(entry);
      }
      return;
    }
  }
}

void ChangeNotifierSet::notifyAll() {
  // A handler's exception ends the round and passes on; the lock lets go of
  // the mutex on the way out.
  const sync::ScopedLock lock(mutex_);
  for (const Entry& entry : entries_) {
    entry.handler->notify();
  }
}

}  // namespace vqfpx
