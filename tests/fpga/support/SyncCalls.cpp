/*
 * Replaces pthread_mutex_init, pthread_mutex_destroy, pthread_mutex_lock, pthread_cond_init and
 * pthread_cond_destroy with versions that look up the next definition through dlsym(RTLD_NEXT) and
 * forward to it. Two thread-local pointers steer them. A SyncCallWatch logs each init and destroy
 * made by its thread and can make one chosen init fail without forwarding. A LockGate parks its
 * thread once, just after that thread's next mutex lock succeeds. Watches nest: each one registers
 * itself and puts the outer watch back when it is destroyed, so they must end in reverse order on
 * the thread that made them.
 */
#include "tests/fpga/support/SyncCalls.h"

#include <dlfcn.h>
#include <pthread.h>

#include <chrono>
#include <thread>

namespace vqtest::sync {
namespace {

// The calling thread's watch and gate; every other thread has none.
thread_local SyncCallWatch* syncWatch = nullptr;
// Cleared by the lock replacement before it waits, so each arming holds exactly one lock call.
thread_local LockGate* syncGate = nullptr;

// The definition each stand-in hands on to, looked up once. No function-local
// static: its guard may lock a mutex itself.
template <class Function>
Function nextDefinition(std::atomic<void*>& cache, const char* name) noexcept {
  // Two threads racing here only repeat the lookup, since both store what dlsym returned.
  void* found = cache.load(std::memory_order_acquire);
  if (found == nullptr) {
    found = dlsym(RTLD_NEXT, name);
    cache.store(found, std::memory_order_release);
  }
  // Null when no later definition exists; each caller turns that into an error code instead of
  // calling it.
  return reinterpret_cast<Function>(found);
}

std::atomic<void*> nextMutexInit{nullptr};
std::atomic<void*> nextMutexDestroy{nullptr};
std::atomic<void*> nextMutexLock{nullptr};
std::atomic<void*> nextConditionInit{nullptr};
std::atomic<void*> nextConditionDestroy{nullptr};

}  // namespace

// Must be constructed and destroyed on the thread it watches, because it swaps that thread's
// pointer.
SyncCallWatch::SyncCallWatch(Call failing, unsigned failAt, int error) noexcept
    : failing_(failing), failAt_(failAt), error_(error), outer_(syncWatch) {
  syncWatch = this;
}

SyncCallWatch::~SyncCallWatch() { syncWatch = outer_; }

std::vector<Record> SyncCallWatch::records() const { return {records_, records_ + count_}; }

bool SyncCallWatch::takeFailure(Call call, int& error) noexcept {
  // Only calls of the chosen kind advance seen_, and only when failAt_ is non-zero. For example,
  // failAt 3 with Call::mutexInit fails the third mutex init, whatever condition inits happen in
  // between. Later calls pass seen_ beyond failAt_, so just one call fails.
  if (call != failing_ || failAt_ == 0 || ++seen_ != failAt_) return false;
  injected_ = true;
  error = error_;
  return true;
}

void SyncCallWatch::note(Call call, const void* object, int result) noexcept {
  // Entries past the 64th are dropped, and records() returns only the first count_.
  if (count_ < kCapacity) records_[count_++] = {call, object, result};
}

// Affects only the calling thread; another thread's locks never see this gate.
void LockGate::armForThisThread() noexcept { syncGate = this; }

void LockGate::hold() noexcept {
  // Set before the wait so the test can see that the thread owns its mutex and is parked.
  reached_.store(true);
  while (!open_.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

}  // namespace vqtest::sync

using vqtest::sync::Call;

extern "C" __attribute__((visibility("default"))) int pthread_mutex_init(pthread_mutex_t* mutex,
                                                                         const pthread_mutexattr_t* attributes) noexcept {
  using Init = int (*)(pthread_mutex_t*, const pthread_mutexattr_t*);
  vqtest::sync::SyncCallWatch* const watch = vqtest::sync::syncWatch;
  int result = 0;
  // An injected failure skips the real init entirely; its error becomes the result and is still
  // logged below.
  if (watch == nullptr || !watch->takeFailure(Call::mutexInit, result)) {
    const Init next = vqtest::sync::nextDefinition<Init>(vqtest::sync::nextMutexInit, "pthread_mutex_init");
    // EAGAIN stands for the init failing when no next definition was found.
    result = next != nullptr ? next(mutex, attributes) : EAGAIN;
  }
  if (watch != nullptr) watch->note(Call::mutexInit, mutex, result);
  return result;
}

extern "C" __attribute__((visibility("default"))) int pthread_mutex_destroy(pthread_mutex_t* mutex) noexcept {
  using Destroy = int (*)(pthread_mutex_t*);
  const Destroy next = vqtest::sync::nextDefinition<Destroy>(vqtest::sync::nextMutexDestroy, "pthread_mutex_destroy");
  const int result = next != nullptr ? next(mutex) : EINVAL;
  // Destroys are logged but never failed, so a test can check that everything built was taken
  // down.
  if (vqtest::sync::SyncCallWatch* const watch = vqtest::sync::syncWatch) watch->note(Call::mutexDestroy, mutex, result);
  return result;
}

extern "C" __attribute__((visibility("default"))) int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
  using Lock = int (*)(pthread_mutex_t*);
  const Lock next = vqtest::sync::nextDefinition<Lock>(vqtest::sync::nextMutexLock, "pthread_mutex_lock");
  const int result = next != nullptr ? next(mutex) : EINVAL;
  // Checked only after the real lock has returned, so the parked thread already owns the mutex.
  if (vqtest::sync::LockGate* const gate = vqtest::sync::syncGate) {
    // Disarmed before holding, so a lock taken inside hold() or later does not park the thread
    // again.
    vqtest::sync::syncGate = nullptr;
    gate->hold();
  }
  return result;
}

extern "C" __attribute__((visibility("default"))) int pthread_cond_init(pthread_cond_t* condition,
                                                                        const pthread_condattr_t* attributes) noexcept {
  using Init = int (*)(pthread_cond_t*, const pthread_condattr_t*);
  vqtest::sync::SyncCallWatch* const watch = vqtest::sync::syncWatch;
  int result = 0;
  // Condition inits have a count of their own, separate from mutex inits, for choosing which call
  // fails.
  if (watch == nullptr || !watch->takeFailure(Call::conditionInit, result)) {
    const Init next = vqtest::sync::nextDefinition<Init>(vqtest::sync::nextConditionInit, "pthread_cond_init");
    result = next != nullptr ? next(condition, attributes) : EAGAIN;
  }
  if (watch != nullptr) watch->note(Call::conditionInit, condition, result);
  return result;
}

extern "C" __attribute__((visibility("default"))) int pthread_cond_destroy(pthread_cond_t* condition) noexcept {
  using Destroy = int (*)(pthread_cond_t*);
  const Destroy next =
      vqtest::sync::nextDefinition<Destroy>(vqtest::sync::nextConditionDestroy, "pthread_cond_destroy");
  const int result = next != nullptr ? next(condition) : EINVAL;
  if (vqtest::sync::SyncCallWatch* const watch = vqtest::sync::syncWatch) {
    watch->note(Call::conditionDestroy, condition, result);
  }
  return result;
}
