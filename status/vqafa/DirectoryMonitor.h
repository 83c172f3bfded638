// Directory monitor: blocks a thread until something changes in a watched
// directory (inotify), with an optional time-out and a wake-up from another
// thread through a self-pipe.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "status/errors/Status.h"

namespace vqafa {

class DirectoryMonitorImpl {
 public:
  // Watches every path (count of them) for changes of its entries; failures
  // go into the status (-52008 with the errno, -52000 when out of memory).
  DirectoryMonitorImpl(const char* const* paths, uint32_t count, vqerr::Status* status) noexcept;
  ~DirectoryMonitorImpl();
  DirectoryMonitorImpl(const DirectoryMonitorImpl&) = delete;
  DirectoryMonitorImpl& operator=(const DirectoryMonitorImpl&) = delete;

  // Waits up to milliseconds (-1: without limit; any other negative value
  // fails with -52008, errno EINVAL) for a change. True
  // when a watched path changed (its position among the paths is stored in
  // *changedIndex when given; the number of paths when the path is unknown);
  // an overflow of the event queue is no change, the wait goes on with the
  // same time-out; false after a wake-up, on time-out (-52007)
  // or on failure (-52008).
  // Once woken, every later wait returns false at
  // once: the wake-up is for shutdown.
  bool waitFor(int32_t milliseconds, int32_t* changedIndex, vqerr::Status* status) noexcept;
  bool waitForever(int32_t* changedIndex, vqerr::Status* status) noexcept;
  // Ends the current and every later wait; may be called from any thread.
  void wakeUp() noexcept;

 private:
  std::vector<int32_t> watches_;
  int inotify_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
};

// The public face over one watched directory; failures are thrown as
// vqerr::Exception.
class DirectoryMonitor {
 public:
  explicit DirectoryMonitor(const char* path);
  ~DirectoryMonitor();
  DirectoryMonitor(const DirectoryMonitor&) = delete;
  DirectoryMonitor& operator=(const DirectoryMonitor&) = delete;

  // Waits without limit; true on a change, false after interrupt.
  bool waitForChange(int32_t* changedIndex = nullptr);
  void interrupt() noexcept;

 private:
  // The implementation is built straight into this object, its failures
  // reported into status.
  DirectoryMonitor(const char* path, vqerr::Status&& status);

  DirectoryMonitorImpl impl_;
};

}  // namespace vqafa
