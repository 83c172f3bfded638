// Runs each calibration-library call as a task on the process-wide queue
// and polls, on the monotonic clock, until the task is done or its time
// limit has passed (-52007). Poll intervals start at 10 ms and double up to
// 1 s. A missing entry is -52002 without a task.
//
// A task owns copies of the texts it passes and shares its result cells and
// outputs with the runner, so a call that timed out and goes on running
// writes only into memory of its own.
#pragma once
#include <cstdint>
#include <memory>

#include "selfcal/SelfCalHALImpl/SelfCalLibrary.h"
#include "selfcal/SelfCalHALImpl/TaskQueue.h"

namespace selfcalhal {

class SelfCalThreaded {
 public:
  static constexpr uint64_t kInitialPollUs = 10000;
  static constexpr uint64_t kMaximumPollUs = 1000000;
  static constexpr uint64_t kSelfTestLimitUs = 600000000;        // 10 minutes
  static constexpr uint64_t kCalibrationLimitUs = 14400000000;   // 4 hours
  static constexpr int32_t kTimeoutCode = -52007;

  SelfCalThreaded(std::shared_ptr<const codegen::trx2selfcaltbdll::SelfCalHALInterface> entries, TaskQueue* queue);
  virtual ~SelfCalThreaded() = default;

  // The message handle received is the caller's to dispose.
  int32_t callIntermediateSelfTestDevice(const char* resource, int32_t* result, LStrHandle* message);
  int32_t callSelfCalibrate(const char* resource, const char* options);
  int32_t callStandaloneSelfCalibrate(const char* resource, const char* options);
  int32_t callANLZSelfCalibrateRange(const char* resource, const char* options, int64_t steps, double a, double b,
                                     double c, double d);
  int32_t callGENRSelfCalibrateRange(const char* resource, const char* options, int64_t steps, double a, double b,
                                     double c, double d);
  // Without a presence check by the table: a library without the entry is
  // -52002 as for the others.
  int32_t callTBDLLStatus(char* buffer, int32_t size, void* reserved);

  // Returns once the current task is done; -52007 after the limit.
  void waitForDone(uint64_t limitUs);

 private:
  template <class Call>
  int32_t run(Call call, uint64_t limitUs);

  std::shared_ptr<const codegen::trx2selfcaltbdll::SelfCalHALInterface> entries_;
  TaskQueue* queue_;
  std::shared_ptr<CallCells> cells_;
};

}  // namespace selfcalhal
