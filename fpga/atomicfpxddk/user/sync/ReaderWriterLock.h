// Synchronization primitives of the FPGA-access kit: the reader-writer lock
// that guards one user-mode FPGA object, and the set of change handlers that
// are told when the stored aliases change.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <list>

#include "fpga/atomicfpxddk/IChangeNotificationHandler.h"
#include "status/vqapal/tStatus.h"

namespace vqfpx {

namespace sync {

// A recursive, priority-inheriting mutex that is destroyed only when its
// initialisation succeeded.
class RecursiveMutex {
 public:
  RecursiveMutex() noexcept = default;
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  // -52003 into the status when the attributes or the mutex cannot be set up.
  void initialise(nVQAPALS100::tStatus& status) noexcept;
  bool initialised() const noexcept { return initialised_; }
  // Destroys the mutex now when it was initialised; the destructor then has
  // nothing left to do.
  void destroy() noexcept;
  void lock() noexcept { (void)pthread_mutex_lock(&mutex_); }
  void unlock() noexcept { (void)pthread_mutex_unlock(&mutex_); }
  pthread_mutex_t* native() noexcept { return &mutex_; }

 private:
  pthread_mutex_t mutex_{};
  bool initialised_ = false;
};

// Holds a RecursiveMutex for one scope.
class ScopedLock {
 public:
  explicit ScopedLock(RecursiveMutex& mutex) noexcept : mutex_(mutex) { mutex_.lock(); }
  ~ScopedLock() { mutex_.unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  RecursiveMutex& mutex_;
};

// An event on the monotonic clock: set wakes one waiter (auto-reset) or all;
// a successful wait clears an auto-reset event.
class Event {
 public:
  Event() noexcept = default;
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // -52008 when the condition cannot be made, -52003 for its mutex.
  void initialise(bool autoReset, bool signalled, nVQAPALS100::tStatus& status) noexcept;
  void set() noexcept;
  void reset() noexcept;
  void wait() noexcept;

 private:
  pthread_cond_t condition_{};
  RecursiveMutex mutex_;
  bool autoReset_ = false;
  bool signalled_ = false;
  bool conditionInitialised_ = false;
};

}  // namespace sync

// Readers cost one atomic increment and one decrement while no writer is
// about. A writer waits for the readers inside to leave and holds back new
// ones until it releases; writers queue on their own mutex. Read holds must
// not nest, and one thread must not take the write side twice.
class ReaderWriterLockBase {
 public:
  // Builds nothing when the status already holds an error; failures go into
  // the status, which the owner throws.
  explicit ReaderWriterLockBase(nVQAPALS100::tStatus& status) noexcept;
  virtual ~ReaderWriterLockBase();
  ReaderWriterLockBase(const ReaderWriterLockBase&) = delete;
  ReaderWriterLockBase& operator=(const ReaderWriterLockBase&) = delete;

  void enterRead() noexcept {
    readerCount_.fetch_add(1);
    while (writerActive_.load() != 0) {
      yieldToWriter();
      readerCount_.fetch_add(1);
    }
  }
  void leaveRead() noexcept {
    if (readerCount_.fetch_sub(1) == 1) {
      lastReaderLeft();
    }
  }
  // Gives back the caller's read hold and waits until the writer is done.
  void yieldToWriter() noexcept;
  void acquireWrite() noexcept;
  void releaseWrite() noexcept;

  // For tests and diagnostics: 1 + readers inside (the writer takes the 1).
  int32_t readerCount() const noexcept { return readerCount_.load(); }
  bool writerActive() const noexcept { return writerActive_.load() != 0; }

 private:
  void lastReaderLeft() noexcept;

  sync::RecursiveMutex writerMutex_;
  sync::RecursiveMutex countMutex_;
  sync::Event noReaders_;
  sync::Event writerDone_;
  std::atomic<int32_t> readerCount_{1};
  std::atomic<uint32_t> writerActive_{0};
};

class ReaderWriterLock final : public ReaderWriterLockBase {
 public:
  using ReaderWriterLockBase::ReaderWriterLockBase;
  ~ReaderWriterLock() override;
};

// The read side for one scope.
class ReadGuard {
 public:
  explicit ReadGuard(ReaderWriterLockBase& lock) noexcept : lock_(lock) { lock_.enterRead(); }
  ~ReadGuard() { lock_.leaveRead(); }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

 private:
  ReaderWriterLockBase& lock_;
};

// The write side for one scope.
class WriteGuard {
 public:
  explicit WriteGuard(ReaderWriterLockBase& lock) noexcept : lock_(lock) { lock_.acquireWrite(); }
  ~WriteGuard() { lock_.releaseWrite(); }
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  ReaderWriterLockBase& lock_;
};

// Reference-counted change handlers (not owned), told in the order of their
// first registration. A handler must not add or remove handlers of the same
// set from within its notification.
class ChangeNotifierSet {
 public:
  // Throws -52003 when its mutex cannot be set up.
  ChangeNotifierSet();
  ~ChangeNotifierSet() = default;
  ChangeNotifierSet(const ChangeNotifierSet&) = delete;
  ChangeNotifierSet& operator=(const ChangeNotifierSet&) = delete;

  void add(IChangeNotificationHandler* handler);
  void remove(IChangeNotificationHandler* handler) noexcept;
  // Calls every handler's notify in list order under the mutex; a handler's
  // exception ends the round and passes on, with the mutex released.
  void notifyAll();

 private:
  struct Entry {
    IChangeNotificationHandler* handler;
    int32_t count;
  };
  sync::RecursiveMutex mutex_;
  std::list<Entry> entries_;
};

}  // namespace vqfpx
