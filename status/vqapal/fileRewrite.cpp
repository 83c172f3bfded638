#include "status/vqapal/fileRewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "status/vqapal/PlatformPort.h"

namespace sdihal::nVQAPAL000 {

namespace {

constexpr size_t kReadBlock = 4096;

// Writes the bytes from the file's current position, a block at a time;
// a short count that made progress goes on with the rest. A write that
// fails gives its errno, one that writes nothing counts as a full volume.
// done counts the bytes written.
bool writeAll(int fd, const void* data, uint64_t size, uint64_t block, uint64_t& done, int& error) {
  const auto& port = platformPort();
  const auto* bytes = static_cast<const uint8_t*>(data);
  done = 0;
  while (done < size) {
    const uint64_t wanted = block == 0 ? size - done : std::min(block, size - done);
    const ssize_t result = port.write(fd, bytes + done, static_cast<size_t>(wanted));
    if (result < 0 && errno == EINTR) {
      continue;
    }
    if (result <= 0) {
      error = result < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<uint64_t>(result);
  }
  return true;
}

}  // namespace

tFileRewrite::tFileRewrite(int fd) : fd_(fd) {
  struct stat info {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || (flags & O_ACCMODE) == O_WRONLY || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    return;
  }
  old_.reserve(static_cast<size_t>(info.st_size));
  const auto& port = platformPort();
  char block[kReadBlock];
  for (;;) {
    const ssize_t got = port.read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      holdError_ = errno != 0 ? errno : EIO;
      break;
    }
    if (got == 0) {
      break;
    }
    old_.append(block, static_cast<size_t>(got));
  }
  // A read that ended before the length the file has is no end of the file.
  if (holdError_ == 0 && old_.size() < static_cast<uint64_t>(info.st_size)) {
    holdError_ = EIO;
  }
  if (holdError_ != 0) {
    std::string().swap(old_);
    return;
  }
  oldLength_ = static_cast<off_t>(old_.size());
  held_ = true;
}

tFileRewrite::~tFileRewrite() = default;

bool tFileRewrite::replace(const void* data, uint64_t size, const tOptions& options) {
  const auto& port = platformPort();
  if (holdError_ != 0 && !options.overUnreadable) {
    // Refused before the first byte: nothing could be put back.
    failedStep_ = tStep::kWrite;
    error_ = holdError_;
    return false;
  }
  sync_ = options.sync;
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    return fail(tStep::kWrite, errno);
  }
  int error = 0;
  const bool whole = writeAll(fd_, data, size, options.block, written_, error);
  if (!whole) {
    return fail(tStep::kWrite, error);
  }
  if (options.truncate) {
    if (port.ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      return fail(tStep::kTruncate, errno);
    }
    cut_ = true;
  }
  if (options.sync && port.fsync(fd_) != 0) {
    return fail(tStep::kSync, errno);
  }
  return true;
}

bool tFileRewrite::fail(tStep step, int error) {
  failedStep_ = step;
  error_ = error;
  const int saved = errno;
  restore();
  errno = saved;
  return false;
}

// Only the old bytes that the rewrite overwrote or cut away are written
// again: the rest never changed. Written back within the old length, they
// need no room beyond it, which a file-size limit or a full volume may deny.
bool tFileRewrite::putBack(uint64_t from, uint64_t to) noexcept {
  if (from >= to) {
    return false;
  }
  if (::lseek(fd_, static_cast<off_t>(from), SEEK_SET) == static_cast<off_t>(from)) {
    uint64_t done = 0;
    int ignored = 0;
    (void)writeAll(fd_, old_.data() + from, to - from, 0, done, ignored);
  }
  return true;
}

void tFileRewrite::restore() noexcept {
  if (!held_ || restored_) {
    return;
  }
  restored_ = true;
  const int saved = errno;
  const auto& port = platformPort();
  const uint64_t oldLength = old_.size();
  bool touched = putBack(0, std::min(written_, oldLength));
  if (cut_) {
    touched = putBack(written_, oldLength) || touched;  // the tail the cut took
  }
  // A length changed by the rewrite, or by a reservation made for it
  // before its first byte.
  struct stat now {};
  if (::fstat(fd_, &now) != 0 || now.st_size != oldLength_) {
    (void)port.ftruncate(fd_, oldLength_);
    touched = true;
  }
  if (sync_ && touched) {
    (void)port.fsync(fd_);
  }
  errno = saved;
}

}  // namespace sdihal::nVQAPAL000
