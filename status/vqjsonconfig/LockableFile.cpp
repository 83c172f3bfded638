#include "status/vqjsonconfig/LockableFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "status/errors/Exception.h"
#include "status/vqafa/elaboration.h"
#include "status/vqapal/PlatformPort.h"
#include "status/vqapal/fileRewrite.h"

namespace vqjsonconfig {
namespace {

constexpr int kCreateAttempts = 6;
constexpr auto kCreateRetryDelay = std::chrono::milliseconds(10);
constexpr size_t kReadBlock = 128;
constexpr mode_t kSharedFileMode = 0666;

// Opened through the platform port, where a simulated platform can hold it.
FILE* openForUpdate(const std::string& path) {
  const auto& port = sdihal::nVQAPAL000::platformPort();
  const int fd = port.open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd == -1) {
    return nullptr;
  }
  FILE* file = ::fdopen(fd, "r+b");
  if (file == nullptr) {
    const int failure = errno;
    (void)port.close(fd);
    errno = failure;
  }
  return file;
}

// Creates the file exclusively with the shared mode; a file that appeared
// meanwhile is fine.
void createEmpty(const std::string& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, kSharedFileMode);
  if (fd != -1) {
    (void)::fchmod(fd, kSharedFileMode);
    (void)::fsync(fd);
    (void)::close(fd);
  }
}

// The errno of the last attempt is told only after attempts to create.
[[noreturn]] void throwOpenFailure(const std::string& path, bool afterCreating, int failure) {
  vqerr::throwCode(vqerr::vqapalerr_resourceNotFound,
                   VQERR_LOCATION_OF(nVQAPALS100::tStatus::kResourceNotFound, VQ_COMPONENT_NAME),
                   [&](vqerr::Status& status) {
                     vqerr::translatorWriter(status)
                         .addComment("Failed to open file")
                         .addUsageString("kUsageTypeFilePath", path.c_str());
                     if (afterCreating) {
                       vqafa::detail::addErrnoElaboration(status, failure);
                     }
                   });
}

[[noreturn]] void throwEndOfData(const char* comment, int failure) {
  vqerr::throwCode(vqerr::vqapalerr_endOfData,
                   VQERR_LOCATION_OF(nVQAPALS100::tStatus::kEndOfData, VQ_COMPONENT_NAME),
                   [&](vqerr::Status& status) {
                     vqerr::translatorWriter(status).addComment(comment);
                     vqafa::detail::addErrnoElaboration(status, failure);
                   });
}

// Opens the file for update; with create, makes it first when missing, up to
// six attempts 10 ms apart. Throws -52006 when it cannot be opened.
FILE* openFile(const std::string& path, bool create) {
  FILE* file = openForUpdate(path);
  int failure = errno;
  for (int attempt = 0; file == nullptr && create && attempt < kCreateAttempts; ++attempt) {
    createEmpty(path);
    file = openForUpdate(path);
    failure = errno;
    if (file == nullptr) {
      std::this_thread::sleep_for(kCreateRetryDelay);
    }
  }
  if (file == nullptr) {
    throwOpenFailure(path, create, failure);
  }
  return file;
}

}  // namespace

LockableFile::LockableFile(const std::string& path, bool createIfMissing)
    : file_(openFile(path, createIfMissing)), fileLock_(file_) {
  if (!sdihal::nVQAPAL000::mutexInitialise(mutex_)) {
    std::fclose(file_);
    VQERR_THROW(vqapalerr_softwareFaultAPALInternalUseOnly);
  }
}

// Closing the stream drops any flock the object still holds.
LockableFile::~LockableFile() {
  sdihal::nVQAPAL000::mutexRelease(mutex_);
  std::fclose(file_);
}

void LockableFile::lock() {
  (void)pthread_mutex_lock(&mutex_.mutex);
  try {
    fileLock_.lock();
  } catch (...) {
    (void)pthread_mutex_unlock(&mutex_.mutex);
    throw;
  }
}

void LockableFile::unlock() noexcept {
  fileLock_.unlock();
  (void)pthread_mutex_unlock(&mutex_.mutex);
}

// The file is read through its descriptor and the platform port; the
// stream's buffer holds nothing between writes (each write flushes it).
// Blocks of 128 bytes until one comes back shorter; each block is read as
// the stream reads it, again and again until it is full or the file ends,
// so that a read failing part-way through a block is seen. A failed read is
// an error, and so are reads that end before the length the file has under
// the lock (EIO): a text cut short is never taken for the whole content (an
// empty text would pass for a file not yet written, whose rewrite drops
// what it held).
void LockableFile::readAll(std::string& text) {
  const auto& port = sdihal::nVQAPAL000::platformPort();
  const int fd = fileno(file_);
  (void)::lseek(fd, 0, SEEK_SET);
  text.clear();
  struct stat info {};
  const bool sized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  char block[kReadBlock];
  for (;;) {
    size_t filled = 0;
    while (filled < sizeof block) {
      const ssize_t got = port.read(fd, block + filled, sizeof block - filled);
      if (got < 0) {
        throwEndOfData("Failed to read file", errno);
      }
      if (got == 0) {
        break;
      }
      filled += static_cast<size_t>(got);
    }
    text.append(block, filled);
    if (filled < sizeof block) {
      break;
    }
  }
  if (sized && text.size() < static_cast<uint64_t>(info.st_size)) {
    throwEndOfData("Failed to read file", EIO);
  }
}

// In place, under the lock: the new content from the start, as the stream
// would hand it over (a full buffer when the next byte comes, the last one
// at the flush), then the file cut to its length and forced to storage. The
// old content is held meanwhile: a step that fails puts it back whole and is
// reported, so a failed write never leaves the file partly written; old
// content that cannot be read whole is not written over.
void LockableFile::writeAll(const void* bytes, size_t size, bool overUnreadable) {
  const int fd = fileno(file_);
  sdihal::nVQAPAL000::tFileRewrite rewrite(fd);
  if (rewrite.holdError() != 0 && !overUnreadable) {
    // Old content that cannot be held is not written over: no byte is.
    throwEndOfData("Failed to write file", rewrite.holdError());
  }
  struct stat info {};
  const uint64_t block = ::fstat(fd, &info) == 0 && info.st_blksize > 0 ? static_cast<uint64_t>(info.st_blksize)
                                                                         : static_cast<uint64_t>(BUFSIZ);
  if (rewrite.replace(bytes, size, {true, true, block, overUnreadable})) {
    return;
  }
  using tStep = sdihal::nVQAPAL000::tFileRewrite::tStep;
  switch (rewrite.failedStep()) {
    case tStep::kTruncate:
      throwEndOfData("Failed to truncate file", rewrite.error());
    case tStep::kSync:
      throwEndOfData("Failed to fsync file", rewrite.error());
    default:
      break;
  }
  // The stream, empty after the rewind, hands the whole blocks of the text
  // over while writing; a part block left over waits for the flush.
  const uint64_t handedWhileWriting = size / block * block;
  throwEndOfData(rewrite.written() < handedWhileWriting ? "Failed to write file" : "Failed to flush file",
                 rewrite.error());
}

}  // namespace vqjsonconfig
