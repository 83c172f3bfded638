// Recursive, priority-inheriting mutexes of the platform layer behind opaque
// handles. Every operation takes the address of the handle.
#pragma once
#include <pthread.h>

#include "status/vqapal/tStatus.h"

namespace sdihal::nVQAPAL000 {

struct tMutex {
  pthread_mutex_t mutex;
  bool initialised;
};
using tMutexHandle = tMutex*;

// Creates a mutex into *handle; *handle is null on any failure (-52000 when
// the object cannot be allocated, -52003 when the mutex cannot be set up) and
// when the status already holds an error.
void mutexCreate(tMutexHandle* handle, nVQAPALS100::tStatus& status) noexcept;
// Sets up a mutex held in place by its owner (nothing is allocated);
// initialised tells whether it must be destroyed. False when the set-up
// failed.
bool mutexInitialise(tMutex& mutex) noexcept;
// Destroys a mutex held in place when it was initialised.
void mutexRelease(tMutex& mutex) noexcept;
// Destroys the mutex and frees it; the handle itself keeps its value.
void mutexDestroy(tMutexHandle* handle) noexcept;
// pthread results. Callers may ignore them.
int mutexLock(tMutexHandle* handle) noexcept;
int mutexUnlock(tMutexHandle* handle) noexcept;

}  // namespace sdihal::nVQAPAL000
