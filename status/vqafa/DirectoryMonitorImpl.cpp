#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "status/vqafa/DirectoryMonitor.h"
#include "status/vqafa/elaboration.h"
#include "status/vqapal/timebase.h"

namespace vqafa {
namespace {

constexpr uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
static_assert(kWatchMask == 0xFCE);

// Events are read with a buffer that starts small and grows until the next
// event fits; one event with the longest name fits the largest step.
constexpr size_t kFirstReadSize = 31;
constexpr size_t kReadSizeStep = 15;
constexpr size_t kEventBufferSize = sizeof(inotify_event) + NAME_MAX + 1 + kReadSizeStep;

using detail::setOsFault;

// Each close is repeated while it fails with EINTR (closing a pipe or an
// inotify descriptor does not block, so it is not interrupted in practice).
void closeDescriptor(int descriptor) noexcept {
  while (close(descriptor) != 0 && errno == EINTR) {
  }
}

int setNonBlocking(int descriptor) noexcept {
  int result;
  do {
    result = fcntl(descriptor, F_SETFL, O_NONBLOCK);
  } while (result == -1 && errno == EINTR);
  return result;
}

// Milliseconds left until the deadline, never negative.
int remainingMilliseconds(int64_t deadlineNs) noexcept {
  const int64_t left = deadlineNs - sdihal::nVQAPAL000::getMonotonicTimeNs();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<int64_t>((left + 999999) / 1000000, INT_MAX));
}

}  // namespace

DirectoryMonitorImpl::DirectoryMonitorImpl(const char* const* paths, uint32_t count, vqerr::Status* status) noexcept {
  vqerr::Status scratch;
  vqerr::Status& report = status != nullptr ? *status : scratch;
  if (!report.isError()) {
    int ends[2];
    if (pipe(ends) != 0) {
      setOsFault(report, VQAFA_LOCATION(vqapalerr_osFault), errno);
    } else {
      wakeRead_ = ends[0];
      wakeWrite_ = ends[1];
      if (setNonBlocking(wakeRead_) != 0 || setNonBlocking(wakeWrite_) != 0) {
        setOsFault(report, VQAFA_LOCATION(vqapalerr_osFault), errno);
      }
    }
  }
  if (!report.isError()) {
    inotify_ = inotify_init1(IN_CLOEXEC);
    if (inotify_ < 0) setOsFault(report, VQAFA_LOCATION(vqapalerr_osFault), errno);
  }
  for (uint32_t i = 0; i < count && !report.isError(); ++i) {
    const int watch = inotify_add_watch(inotify_, paths[i], kWatchMask);
    if (watch < 0) {
      setOsFault(report, VQAFA_LOCATION(vqapalerr_osFault), errno);
      break;
    }
    try {
      if (watches_.size() == watches_.capacity()) {
        watches_.reserve(std::max<size_t>({watches_.size() + 1, 8, watches_.capacity() * 3 / 2}));
      }
      watches_.push_back(watch);
    } catch (const std::bad_alloc&) {
      // The watch stays on the inotify descriptor, which drops it when it is
      // closed; a change there is reported as one of an unknown path.
      report.setCodeWithLocation(vqerr::vqapalerr_memoryFull, VQAFA_LOCATION(vqapalerr_memoryFull));
    }
  }
}

DirectoryMonitorImpl::~DirectoryMonitorImpl() {
  if (inotify_ >= 0) {
    for (int32_t watch : watches_) inotify_rm_watch(inotify_, watch);
    closeDescriptor(inotify_);
  }
  if (wakeRead_ >= 0) closeDescriptor(wakeRead_);
  if (wakeWrite_ >= 0) closeDescriptor(wakeWrite_);
}

bool DirectoryMonitorImpl::waitFor(int32_t milliseconds, int32_t* changedIndex, vqerr::Status* status) noexcept {
  vqerr::Status scratch;
  vqerr::Status& report = status != nullptr ? *status : scratch;
  if (report.isError()) return false;
  // Only -1 means no limit; any other negative time-out is an invalid wait.
  if (milliseconds < -1) {
    setOsFault(report, VQAFA_LOCATION(vqapalerr_osFault), EINVAL);
    return false;
  }
  const bool limited = milliseconds >= 0;
  int64_t deadlineNs =
      limited ? sdihal::nVQAPAL000::getMonotonicTimeNs() + static_cast<int64_t>(milliseconds) * 1000000 : 0;

  for (int timeout = limited ? milliseconds : -1;;) {
    pollfd descriptors[2] = {{inotify_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    int count;
    for (;;) {
      count = poll(descriptors, 2, timeout);
      if (count >= 0 || errno != EINTR) break;
      if (limited) timeout = remainingMilliseconds(deadlineNs);
    }
    if (count < 0) {
      setOsFault(report, VQAFA_LOCATION(vqapalerr_osFault), errno);
      return false;
    }
    if (count == 0) {
      detail::setTimedOut(report, VQAFA_LOCATION(vqapalerr_operationTimedOut), static_cast<uint32_t>(milliseconds));
      return false;
    }
    // The wake-up word stays in the pipe, so every later wait ends here too.
    if (descriptors[1].revents != 0) return false;

    alignas(inotify_event) char buffer[kEventBufferSize];
    size_t size = kFirstReadSize;
    ssize_t length;
    for (;;) {
      length = read(inotify_, buffer, size);
      if (length > 0) break;
      if (length == 0 || errno == EINVAL) {
        size += kReadSizeStep;
        if (size <= sizeof buffer) continue;
        errno = EINVAL;
      } else if (errno == EINTR) {
        continue;
      }
      setOsFault(report, VQAFA_LOCATION(vqapalerr_osFault), errno);
      return false;
    }
    if (static_cast<size_t>(length) < sizeof(inotify_event)) {
      setOsFault(report, VQAFA_LOCATION(vqapalerr_osFault), EIO);
      return false;
    }
    // Only the first event counts; others read with it are dropped.
    inotify_event event;
    std::memcpy(&event, buffer, sizeof event);
    // A queue overflow is no change: the queue overflowed with events still
    // unread, each reported in turn, so no change made before it goes
    // unnoticed. The wait starts again with the same time-out.
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      if (limited) {
        timeout = milliseconds;
        deadlineNs = sdihal::nVQAPAL000::getMonotonicTimeNs() + static_cast<int64_t>(milliseconds) * 1000000;
      }
      continue;
    }
    // An event whose path is not known gives the number of watches.
    if (changedIndex != nullptr) {
      const auto found = std::find(watches_.begin(), watches_.end(), event.wd);
      *changedIndex = static_cast<int32_t>(found - watches_.begin());
    }
    return true;
  }
}

bool DirectoryMonitorImpl::waitForever(int32_t* changedIndex, vqerr::Status* status) noexcept {
  return waitFor(-1, changedIndex, status);
}

void DirectoryMonitorImpl::wakeUp() noexcept {
  const uint32_t word = 0;
  ssize_t written;
  do {
    written = write(wakeWrite_, &word, sizeof word);
  } while (written < 0 && errno == EINTR);
}

}  // namespace vqafa
