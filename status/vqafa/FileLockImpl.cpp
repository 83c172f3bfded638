/*
 * Takes and releases an exclusive flock on a stdio file's descriptor, repeating calls cut short by
 * a signal; only lock throws.
 */
#include <sys/file.h>

#include <cerrno>

#include "status/errors/Exception.h"
#include "status/vqafa/FileLock.h"
#include "status/vqafa/elaboration.h"

namespace vqafa {

FileLock::FileLock(FILE* file) noexcept : descriptor_(file != nullptr ? fileno(file) : -1) {}

void FileLock::lock() {
  int result;
  do {
    result = flock(descriptor_, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return;
  // errno is copied first, so the elaboration carries the value that flock left.
  const int failure = errno;
  vqerr::throwCode(vqerr::vqapalerr_osFault, VQAFA_LOCATION(vqapalerr_osFault),
                   [failure](vqerr::Status& status) { detail::addErrnoElaboration(status, failure); });
}

void FileLock::unlock() noexcept {
  int result;
  do {
    result = flock(descriptor_, LOCK_UN);
  } while (result != 0 && errno == EINTR);
}

}  // namespace vqafa
