/*
 * Runs one thread per controller with explicit scheduling. The thread receives group_, names
 * itself from a heap copy of the name, frees that copy, and calls the start routine on the body.
 * running_ stays true until join. started_ outlives the join, so the next start knows to clear the
 * old thread id.
 */
#include "status/vqapal/threads.h"

#include <sched.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>

namespace sdihal::nVQAPAL000 {
namespace {

constexpr int64_t kAlreadyRunning = -52016;
constexpr int64_t kOsFault = -52008;

bool setScheduling(pthread_attr_t* attributes, int32_t priority) noexcept {
  sched_param parameter{};
  parameter.sched_priority = priority;
  // All three settings must succeed. A priority of 0 with SCHED_OTHER is the only non-positive
  // value the scheduler accepts.
  return pthread_attr_setschedpolicy(attributes, priority > 0 ? SCHED_RR : SCHED_OTHER) == 0 &&
         pthread_attr_setschedparam(attributes, &parameter) == 0 &&
         pthread_attr_setinheritsched(attributes, PTHREAD_EXPLICIT_SCHED) == 0;
}

}  // namespace

iThread::~iThread() = default;

tThreadController::tThreadController() noexcept = default;

// Neither stops nor joins: the owner stops its body and joins first.
tThreadController::~tThreadController() = default;

void tThreadController::runBody(iThread* body) { body->run(); }

void* tThreadController::threadRoutine(void* argument) {
  auto* group = static_cast<tGroup*>(argument);
  if (group->nameCopy != nullptr) {
    // The kernel keeps at most 15 characters of the name.
    prctl(PR_SET_NAME, group->nameCopy, 0, 0, 0);
    std::free(group->nameCopy);
    group->nameCopy = nullptr;
  }
  group->startRoutine(group->body);
  return nullptr;
}

void tThreadController::start(iThread* body, int32_t priority, const char* name,
                              nVQAPALS100::tStatus& status) noexcept {
  // Still true after a successful start until join runs.
  if (running_) {
    VQ_SET_STATUS(status, kAlreadyRunning);
    return;
  }
  if (started_) group_.thread = pthread_t{};
  // Reset before the early return, so a start that fails leaves both flags false.
  running_ = started_ = false;
  if (status.isError()) return;

  group_.body = body;
  group_.nameCopy = nullptr;
  group_.startRoutine = &runBody;

  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    VQ_SET_STATUS(status, kOsFault);
    return;
  }
  if (!setScheduling(&attributes, priority)) {
    pthread_attr_destroy(&attributes);
    VQ_SET_STATUS(status, kOsFault);
  } else {
    // If strdup returns null, threadRoutine skips the naming.
    group_.nameCopy = strdup(name);
    // group_ lives in this object, so the thread reads it for as long as it runs.
    const int created = pthread_create(&group_.thread, &attributes, &threadRoutine, &group_);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
      VQ_SET_STATUS(status, kOsFault);
      // The thread never ran, so the name copy is freed here instead.
      std::free(group_.nameCopy);
      group_.nameCopy = nullptr;
    }
  }
  // Both flags become true only when no error was set.
  running_ = started_ = status.isNotError();
}

void tThreadController::join() noexcept {
  if (!started_) return;
  pthread_join(group_.thread, nullptr);
  running_ = false;
}

}  // namespace sdihal::nVQAPAL000
