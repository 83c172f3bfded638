/*
 * Wraps pthread mutexes set up as recursive and, where the system allows, priority-inheriting,
 * either allocated behind a handle (mutexCreate and mutexDestroy) or held in the caller's own
 * storage (mutexInitialise and mutexRelease). In both forms the initialised flag records whether
 * pthread_mutex_destroy is owed. Lock and unlock hand back the pthread result unchanged.
 */
#include "status/vqapal/mutex.h"

#include <new>

namespace sdihal::nVQAPAL000 {
namespace {

// mutexCreate belongs to the library's own units and reports as such.
constexpr const char* kMutexComponent = "vq8217hal";

// Sets up a recursive priority-inheriting mutex; false when any step failed.
bool initialiseMutex(pthread_mutex_t* mutex) noexcept {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  // A failed type setting makes ok false, so no mutex is created, but the attributes are still
  // destroyed below.
  bool ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0;
  // Priority inheritance is a wish: a system without it still gets a mutex.
  (void)pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
  if (ok) ok = pthread_mutex_init(mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

}  // namespace

void mutexCreate(tMutexHandle* handle, nVQAPALS100::tStatus& status) noexcept {
  *handle = nullptr;
  // An error already in the status leaves *handle null and allocates nothing.
  if (status.isError()) return;
  // Value-initialised, so initialised starts false until the set-up succeeds.
  tMutex* object = new (std::nothrow) tMutex{};
  if (object == nullptr) {
    status.setCode(nVQAPALS100::tStatus::kMemoryFull, kMutexComponent, __FILE__, __LINE__);
    return;
  }
  if (initialiseMutex(&object->mutex)) {
    object->initialised = true;
  } else {
    status.setCode(nVQAPALS100_tStatus_kSoftwareFault, kMutexComponent, __FILE__, __LINE__);
  }
  if (status.isError()) {
    // The flag keeps a mutex whose set-up failed from being destroyed.
    if (object->initialised) pthread_mutex_destroy(&object->mutex);
    delete object;
    return;
  }
  *handle = object;
}

bool mutexInitialise(tMutex& mutex) noexcept {
  mutex.initialised = initialiseMutex(&mutex.mutex);
  return mutex.initialised;
}

void mutexRelease(tMutex& mutex) noexcept {
  if (mutex.initialised) pthread_mutex_destroy(&mutex.mutex);
  // Cleared so that a second release does not destroy the mutex again.
  mutex.initialised = false;
}

void mutexDestroy(tMutexHandle* handle) noexcept {
  // A null handle is a no-op.
  if (*handle == nullptr) return;
  tMutex* object = *handle;
  if (object->initialised) pthread_mutex_destroy(&object->mutex);
  delete object;
}

int mutexLock(tMutexHandle* handle) noexcept {
  return pthread_mutex_lock(&(*handle)->mutex);
}

int mutexUnlock(tMutexHandle* handle) noexcept {
  return pthread_mutex_unlock(&(*handle)->mutex);
}

}  // namespace sdihal::nVQAPAL000
