// The FPGA-device plug-in's process-wide state: a once-guard that creates
// the plug-in mutex exactly once per process (without a lock: a busy flag
// with a short sleep), and under that mutex a count of initializations and
// the objects that the first one builds and the last finalization destroys.
// The entry points themselves are declared in vq8217hal_fpx.h.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "status/vqapal/tStatus.h"

namespace atomicfpxhal {

// The plug-in mutex: recursive and priority-inheriting.
struct PluginMutex {
  pthread_mutex_t mutex;
  bool initialised;
};

struct PluginOnceGuard {
  std::atomic<int32_t> done;
  std::atomic<int32_t> busy;
  void (*start)(nVQAPALS100::tStatus* status);
  void (*end)();
  uint32_t waitMilliseconds;

  // Runs the start callback unless it already succeeded; a failure goes
  // into status and leaves the guard to run it again on the next call.
  void runOnce(nVQAPALS100::tStatus* status) noexcept;
  // At process exit: runs the end callback when the start callback succeeded.
  static void runAtExit() noexcept;
};

// Creates the plug-in mutex record and publishes it; a failed set-up leaves
// its initialised flag clear and reports the failure in status.
void pluginStartOnce(nVQAPALS100::tStatus* status) noexcept;
// Destroys what is left of the plug-in when the library is unloaded (at the
// process's end stops its threads and keeps it), then the mutex.
void pluginEndOnce() noexcept;

// The plug-in mutex record, null until the once-guard has run (for tests).
PluginMutex* pluginMutexRecord() noexcept;
// The initializations not yet finalized (for tests).
int32_t pluginReferenceCount() noexcept;

}  // namespace atomicfpxhal
