// Thread controller of the platform layer: starts one named thread with an
// explicit scheduling class for a thread-body object and joins it.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "status/vqapal/tStatus.h"

namespace sdihal::nVQAPAL000 {

// The work a controlled thread does. `run` handles its own failures: nothing
// may escape it.
class iThread {
 public:
  virtual ~iThread();
  virtual void run() = 0;
};

class tThreadController {
 public:
  tThreadController() noexcept;
  // Does nothing: the thread reads this object, so owners stop their body
  // and join before destroying it.
  virtual ~tThreadController();
  tThreadController(const tThreadController&) = delete;
  tThreadController& operator=(const tThreadController&) = delete;

  // Starts a thread that runs body->run(). Priority > 0 selects SCHED_RR with
  // that priority, otherwise SCHED_OTHER with the priority as given (so only
  // 0 is accepted); the scheduling is explicit, not inherited. The thread
  // names itself (the kernel keeps 15 characters). -52016 while a started
  // thread has not been joined; -52008 when the attributes, the scheduling
  // or the creation fail. The body must outlive the thread.
  void start(iThread* body, int32_t priority, const char* name, nVQAPALS100::tStatus& status) noexcept;
  // Waits for the thread started last; nothing when none is running.
  void join() noexcept;

  bool isRunning() const noexcept { return running_; }

 private:
  using tStartRoutine = void (*)(iThread* body);

  // What the new thread is given: it reads body and start routine and takes
  // (frees and clears) the name copy.
  struct tGroup {
    pthread_t thread{};
    iThread* body = nullptr;
    tStartRoutine startRoutine = nullptr;
    char* nameCopy = nullptr;
  };

  static void* threadRoutine(void* group);
  static void runBody(iThread* body);

  tGroup group_;
  bool running_ = false;
  bool started_ = false;
};

}  // namespace sdihal::nVQAPAL000
