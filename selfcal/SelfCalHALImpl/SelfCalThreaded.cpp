#include "selfcal/SelfCalHALImpl/SelfCalThreaded.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "status/atut/Poller.h"
#include "status/errors/Exception.h"
#include "status/vqapal/tStatus.h"

namespace selfcalhal {

namespace {

// Overview: Wraps each calibration-library entry in a task that the queue runs on a worker thread
// while the calling thread polls for its end. run makes fresh result cells for each call, queues a
// task that shares them, and hands over to waitForDone, which sleeps with growing intervals until
// the cells count the task done or the limit passes and a status exception is thrown. Arguments
// are copied into the task's lambda and outputs land in shared objects, so a task still running
// after a time-out touches nothing of its caller's. The caller's outputs are written back only
// after a wait that ended in time.
constexpr uint64_t kNsPerUs = 1000;

// What the self-test entry writes, kept by the task; a message that nobody
// took any more (the call timed out) is released with it.
struct SelfTestOutput {
  int32_t result = 0;
  LStrHandle message = nullptr;
  SelfTestOutput() = default;
  SelfTestOutput(const SelfTestOutput&) = delete;
  SelfTestOutput& operator=(const SelfTestOutput&) = delete;
  // Runs when the last of the caller and the task lets go of the output; once the caller has taken
  // the message this holds null, and a status exception from the dispose function cannot leave a
  // destructor, so it is swallowed.
  ~SelfTestOutput() {
    try {
      disposeEngineHandle(message);
    } catch (...) {
    }
  }
};

}  // namespace

// cells_ starts with cells of its own, so waitForDone always has cells to read, even before any
// call.
SelfCalThreaded::SelfCalThreaded(std::shared_ptr<const codegen::trx2selfcaltbdll::SelfCalHALInterface> entries,
                                 TaskQueue* queue)
    : entries_(std::move(entries)), queue_(queue), cells_(std::make_shared<CallCells>()) {}

template <class Call>
int32_t SelfCalThreaded::run(Call call, uint64_t limitUs) {
  // Fresh cells for each call: a task that timed out earlier keeps its own cells and can neither
  // mark this call done nor overwrite its result.
  cells_ = std::make_shared<CallCells>();
  // enqueue queues a clone of this task, and every copy shares these cells through its shared
  // pointer.
  TaskHolder holder(std::make_unique<FunctorTaskWithReturn<std::function<int32_t()>>>(cells_, std::move(call)));
  queue_->enqueue(holder);
  waitForDone(limitUs);
  // Reached only when the task counted itself done; a time-out leaves through the exception thrown
  // by waitForDone.
  return cells_->result;
}

void SelfCalThreaded::waitForDone(uint64_t limitUs) {
  // A local copy keeps the cells alive for the whole wait, even if cells_ is replaced meanwhile.
  const std::shared_ptr<CallCells> cells = cells_;
  const uint64_t start = atut::Poller::nowNs();
  // Clamped so that adding the tick below cannot wrap: 600000000 us gives 600000000000 ns and a
  // deadline one higher.
  const uint64_t limitNs = limitUs > UINT64_MAX / kNsPerUs ? UINT64_MAX - 1 : limitUs * kNsPerUs;
  const uint64_t deadline = limitNs + 1;  // one clock tick
  // Sleeps grow 10, 20, 40, ... 640 ms, then stay at 1000 ms.
  uint64_t interval = kInitialPollUs;
  for (;;) {
    const uint64_t elapsed = atut::Poller::nowNs() - start;
    if (cells->done.load() == 1) return;
    atut::Poller::sleepFor(interval * kNsPerUs);
    // Past the deadline: one more sleep, then the time-out.
    if (elapsed >= deadline) break;
    interval = std::min(interval * 2, kMaximumPollUs);
  }
  // The time-out is the poller's platform status, converted as any other:
  // code, file, line and component.
  nVQAPALS100::tStatus timedOut;
  timedOut.setCode(kTimeoutCode, "vq8217hal", "atut/poller/Poller", 83);
  vqerr::throwIfFailed(timedOut);
}

int32_t SelfCalThreaded::callIntermediateSelfTestDevice(const char* resource, int32_t* result, LStrHandle* message) {
  if (!entries_->hasIntermediateSelfTestDevice()) return vqerr::vqapalerr_featureUnsupported;
  auto output = std::make_shared<SelfTestOutput>();
  // Seeded with the caller's value, so the entry reads it as if it had been given the caller's own
  // variable.
  output->result = *result;
  const int32_t code = run(
      [entries = entries_, name = std::string(resource), output] {
        return entries->IntermediateSelfTestDevice(name.c_str(), &output->result, &output->message);
      },
      kSelfTestLimitUs);
  *result = output->result;
  *message = std::exchange(output->message, nullptr);
  return code;
}

// Each text entry gets copies of its resource and options, so the caller's buffers may go away
// while a timed-out task still runs.
#define VQ_SELFCAL_TEXT_CALL(op)                                                                                 \
  int32_t SelfCalThreaded::call##op(const char* resource, const char* options) {                                 \
    if (!entries_->has##op()) return vqerr::vqapalerr_featureUnsupported;                                        \
    return run([entries = entries_, name = std::string(resource),                                                \
                text = std::string(options)] { return entries->op(name.c_str(), text.c_str()); },                \
               kCalibrationLimitUs);                                                                             \
  }
VQ_SELFCAL_TEXT_CALL(SelfCalibrate)
VQ_SELFCAL_TEXT_CALL(StandaloneSelfCalibrate)
#undef VQ_SELFCAL_TEXT_CALL

#define VQ_SELFCAL_RANGE_CALL(op)                                                                                 \
  int32_t SelfCalThreaded::call##op(const char* resource, const char* options, int64_t steps, double a, double b, \
                                    double c, double d) {                                                         \
    if (!entries_->has##op()) return vqerr::vqapalerr_featureUnsupported;                                         \
    return run([entries = entries_, name = std::string(resource), text = std::string(options), steps, a, b, c,   \
                d] { return entries->op(name.c_str(), text.c_str(), steps, a, b, c, d); },                       \
               kCalibrationLimitUs);                                                                              \
  }
VQ_SELFCAL_RANGE_CALL(ANLZSelfCalibrateRange)
VQ_SELFCAL_RANGE_CALL(GENRSelfCalibrateRange)
#undef VQ_SELFCAL_RANGE_CALL

int32_t SelfCalThreaded::callTBDLLStatus(char* buffer, int32_t size, void* reserved) {
  if (!entries_->hasTBDLLStatus()) return vqerr::vqapalerr_featureUnsupported;
  // One zero byte beyond size, which the entry is never told of, so the text always ends in a NUL;
  // a negative size gives a single byte, and size 256 gives 257.
  auto copy = std::make_shared<std::vector<char>>(static_cast<size_t>(std::max(size, 0)) + 1, '\0');
  const int32_t code = run(
      [entries = entries_, copy, size, reserved] { return entries->TBDLLStatus(copy->data(), size, reserved); },
      kSelfTestLimitUs);
  // Only size bytes go back, so the spare NUL stays behind; a null buffer or a size of 0 or less
  // gets nothing, and after a time-out this line is never reached.
  if (buffer != nullptr && size > 0) std::memcpy(buffer, copy->data(), static_cast<size_t>(size));
  return code;
}

}  // namespace selfcalhal
