// Faults and holds of the library's operations on stored files (regular
// files reached through the platform port): reads that end early or fail,
// cuts and forcing to storage that fail, and one operation held until the
// test lets it go on.
#include "sim/src/FileFaults.h"

#include "sim/src/CEntry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>

#include "vqsim_files.h"

namespace vqsim {

namespace {

// bytesLeft counts down with each read the fault takes. The first read that finds it at zero
// fails, or ends as a short read, and disarms the fault.
struct tReadFault {
  bool armed = false;
  std::string path;  // canonical; empty: every regular file
  uint64_t bytesLeft = 0;
  int error = 0;
};

struct tStepFault {
  bool armed = false;
  std::string path;  // canonical; empty: every regular file
  int error = 0;
};

// skip is the number of matching operations let through before one is held. holding and released
// form the handshake between the held thread and vqsim_releaseFileOperation.
struct tHold {
  bool armed = false;
  uint32_t operation = 0;
  std::string path;
  uint32_t skip = 0;
  bool holding = false;
  bool released = false;
};

struct tFaults {
  std::mutex mutex;
  std::condition_variable changed;
  tReadFault read;
  tStepFault truncate;
  tStepFault sync;
  tHold hold;
  // Fast paths: nothing to look at while neither is armed.
  std::atomic<bool> readArmed{false};
  std::atomic<bool> holdArmed{false};
  std::atomic<bool> stepArmed{false};

  // Never destroyed: late callers find it. Built in static storage, so that
  // a first use from a file operation while memory runs out allocates nothing.
  static tFaults& instance() {
    alignas(tFaults) static unsigned char storage[sizeof(tFaults)];
    // Placement new into static storage: no heap allocation, and no destructor runs at exit.
    static tFaults* const faults = new (storage) tFaults();
    return *faults;
  }
};

std::string canonical(const std::string& path) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  // weakly_canonical accepts paths whose tail does not exist yet. If it fails, a lexically
  // normalized form is compared instead.
  return error ? std::filesystem::path(path).lexically_normal().string() : resolved.string();
}

// The path of an open regular file; empty for anything else.
std::string regularFilePath(int fd) {
  struct stat info {};
  // Pipes, sockets and device nodes give an empty path, so no fault or hold ever applies to them.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return {};
  }
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  // readlink does not add a terminator, so the string is built from the returned length.
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  if (length <= 0) {
    return {};
  }
  return std::string(target, static_cast<size_t>(length));
}

bool matches(const std::string& wanted, const std::string& path) { return wanted.empty() || wanted == path; }

// Waits here when the hold takes this operation.
void holdPoint(uint32_t operation, const std::string& path) {
  tFaults& faults = tFaults::instance();
  std::unique_lock lock(faults.mutex);
  tHold& hold = faults.hold;
  if (!hold.armed || hold.operation != operation || !matches(hold.path, path)) {
    return;
  }
  // Each matching operation skipped uses up one count and goes on at once.
  if (hold.skip > 0) {
    --hold.skip;
    return;
  }
  // The hold is disarmed before waiting, so any other operation passes freely while this one is
  // held.
  hold.armed = false;
  faults.holdArmed = false;
  hold.holding = true;
  hold.released = false;
  // Wakes vqsim_waitForHeldFileOperation, which waits for holding to become true.
  faults.changed.notify_all();
  faults.changed.wait(lock, [&] { return hold.released; });
  // Clears the handshake after the release and notifies again, leaving the hold ready to be armed
  // afresh.
  hold.holding = false;
  hold.released = false;
  faults.changed.notify_all();
}

// Disarms the hold and lets an operation it holds go on (the mutex held).
void releaseHold(tFaults& faults) {
  faults.hold.armed = false;
  faults.holdArmed = false;
  // released is set only while an operation is held, so a release with nothing held leaves no
  // pending release behind.
  if (faults.hold.holding) {
    faults.hold.released = true;
  }
  faults.changed.notify_all();
}

}  // namespace

void holdFileOpen(const char* path) {
  if (!tFaults::instance().holdArmed.load() || path == nullptr) {
    return;
  }
  struct stat info {};
  // Only an existing non-regular file is skipped. An open whose stat fails, for example one that
  // creates the file, can still be held.
  if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
    return;
  }
  // Canonicalized so it compares equal to the canonical path stored by vqsim_holdFileOperation.
  holdPoint(VQSIM_FILE_OPEN, canonical(path));
}

void holdFileTransfer(int fd, bool write) {
  if (!tFaults::instance().holdArmed.load()) {
    return;
  }
  // The /proc link target is already a resolved path, so it is not canonicalized again.
  const std::string path = regularFilePath(fd);
  if (!path.empty()) {
    holdPoint(write ? VQSIM_FILE_WRITE : VQSIM_FILE_READ, path);
  }
}

bool takeFileReadFault(int fd, void* buffer, size_t size, ssize_t& result) {
  tFaults& faults = tFaults::instance();
  if (!faults.readArmed.load()) {
    return false;
  }
  const std::string path = regularFilePath(fd);
  if (path.empty()) {
    return false;
  }
  std::lock_guard lock(faults.mutex);
  tReadFault& fault = faults.read;
  if (!fault.armed || !matches(fault.path, path)) {
    return false;
  }
  // With bytesLeft at zero, this read is the failing one. The fault is cleared first, so only one
  // read fails. VQSIM_SHORT_READ gives 0, as at end of file, and any other value is set in errno
  // with -1 returned.
  if (fault.bytesLeft == 0) {
    const int error = fault.error;
    fault = tReadFault{};
    faults.readArmed = false;
    if (error == VQSIM_SHORT_READ) {
      result = 0;
    } else {
      errno = error;
      result = -1;
    }
    return true;
  }
  // Caps the real read at the bytes still allowed. For example, with 100 bytes allowed and 64-byte
  // reads: the first read gets 64, the second gets 36, and the third fails.
  const size_t delivered = static_cast<size_t>(std::min<uint64_t>(fault.bytesLeft, size));
  // The taken read's outcome, failures of ::read included, is what the caller gets in result.
  result = ::read(fd, buffer, delivered);
  if (result > 0) {
    fault.bytesLeft -= static_cast<uint64_t>(result);
  }
  return true;
}

bool takeFileStepFault(int fd, uint32_t step) {
  tFaults& faults = tFaults::instance();
  if (!faults.stepArmed.load()) {
    return false;
  }
  const std::string path = regularFilePath(fd);
  if (path.empty()) {
    return false;
  }
  std::lock_guard lock(faults.mutex);
  tStepFault& fault = step == VQSIM_FILE_TRUNCATE ? faults.truncate : faults.sync;
  if (!fault.armed || !matches(fault.path, path)) {
    return false;
  }
  // One-shot: errno is set and the fault is cleared. The step's flag stays up only while the other
  // step's fault is still armed.
  errno = fault.error;
  fault = tStepFault{};
  faults.stepArmed = faults.truncate.armed || faults.sync.armed;
  return true;
}

// The status of the call is discarded, since reset cannot report one.
void resetFileFaults() noexcept { (void)vqsim_clearFileFaults(); }

}  // namespace vqsim

using vqsim::tFaults;

extern "C" {

int32_t vqsim_injectFileReadFailure(const char* path, uint64_t bytesDelivered, int error) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (error < 0) {
      return -EINVAL;
    }
    try {
      // Canonicalized before the lock. A null path stores the empty string, which matches every
      // regular file.
      std::string wanted = path != nullptr ? vqsim::canonical(path) : std::string();
      tFaults& faults = tFaults::instance();
      std::lock_guard lock(faults.mutex);
      // Replaces any earlier read fault, armed or not, together with its remaining byte count.
      faults.read = vqsim::tReadFault{true, std::move(wanted), bytesDelivered, error};
      faults.readArmed = true;
      return 0;
    } catch (const std::bad_alloc&) {
      return -ENOMEM;
    }
  });
}

int32_t vqsim_injectFileStepFailure(uint32_t step, const char* path, int error) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // A step fault needs a positive errno value to report, so zero and negative values are
    // refused.
    if ((step != VQSIM_FILE_TRUNCATE && step != VQSIM_FILE_SYNC) || error <= 0) {
      return -EINVAL;
    }
    try {
      std::string wanted = path != nullptr ? vqsim::canonical(path) : std::string();
      tFaults& faults = tFaults::instance();
      std::lock_guard lock(faults.mutex);
      (step == VQSIM_FILE_TRUNCATE ? faults.truncate : faults.sync) = vqsim::tStepFault{true, std::move(wanted), error};
      faults.stepArmed = true;
      return 0;
    } catch (const std::bad_alloc&) {
      return -ENOMEM;
    }
  });
}

int32_t vqsim_holdFileOperation(uint32_t operation, const char* path, uint32_t skip) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (operation < VQSIM_FILE_OPEN || operation > VQSIM_FILE_WRITE) {
      return -EINVAL;
    }
    try {
      std::string wanted = path != nullptr ? vqsim::canonical(path) : std::string();
      tFaults& faults = tFaults::instance();
      std::lock_guard lock(faults.mutex);
      vqsim::tHold& hold = faults.hold;
      // Re-arming replaces an armed hold's operation, path and skip count. An operation already
      // held stays held.
      hold.armed = true;
      hold.operation = operation;
      hold.path = std::move(wanted);
      hold.skip = skip;
      faults.holdArmed = true;
      return 0;
    } catch (const std::bad_alloc&) {
      return -ENOMEM;
    }
  });
}

int32_t vqsim_waitForHeldFileOperation(int32_t timeoutMs) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (timeoutMs < 0) {
      return -EINVAL;
    }
    tFaults& faults = tFaults::instance();
    std::unique_lock lock(faults.mutex);
    // Also true when an operation was held before this call. A zero timeout checks the state once.
    const bool held = faults.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                              [&] { return faults.hold.holding && !faults.hold.released; });
    return held ? 0 : -ETIMEDOUT;
  });
}

int32_t vqsim_releaseFileOperation(void) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    tFaults& faults = tFaults::instance();
    std::lock_guard lock(faults.mutex);
    // Returns 0 whether or not anything was armed or held.
    vqsim::releaseHold(faults);
    return 0;
  });
}

int32_t vqsim_clearFileFaults(void) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    tFaults& faults = tFaults::instance();
    std::lock_guard lock(faults.mutex);
    faults.read = vqsim::tReadFault{};
    faults.readArmed = false;
    faults.truncate = vqsim::tStepFault{};
    faults.sync = vqsim::tStepFault{};
    faults.stepArmed = false;
    // Clearing also lets a held operation go on, so no thread is left waiting.
    vqsim::releaseHold(faults);
    return 0;
  });
}

}  // extern "C"
