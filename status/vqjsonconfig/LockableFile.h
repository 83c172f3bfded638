// An open file that threads and processes take turns on: a recursive,
// priority-inheriting mutex for the threads of this object, an exclusive
// flock for everyone else, and whole-file reading and writing.
//
// Stored files (partition sequence files, the JSON configuration store) are
// small; they are read and replaced whole while the lock is held.
//
// writeAll rewrites the open file in place (write from the start, cut,
// fsync) and holds the old content until the new one is stored whole: a
// step that fails puts the old content back. Readers hold the lock too, so
// none sees it half written.
//
// Reads and writes go through the platform port on the file's descriptor.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "status/vqafa/FileLock.h"
#include "status/vqapal/mutex.h"

namespace vqjsonconfig {

class LockableFile {
 public:
  // Opens the file for update ("r+be"). When it is missing and
  // createIfMissing is set, creates it empty (mode 0666 whatever the umask,
  // retried a few times 10 ms apart) and opens it again. A file that cannot
  // be opened throws -52006; a mutex that cannot be set up throws -52003.
  LockableFile(const std::string& path, bool createIfMissing);
  ~LockableFile();
  LockableFile(const LockableFile&) = delete;
  LockableFile& operator=(const LockableFile&) = delete;

  // The mutex, then the file lock (-52008 when the file lock fails; the
  // mutex is then released again).
  void lock();
  // The file lock, then the mutex.
  void unlock() noexcept;

  // The whole content; -52012 "Failed to read file" when a read fails, or
  // when the reads end before the file's length (EIO).
  void readAll(std::string& text);
  // Replaces the whole content in place and forces it to storage; -52012
  // when any step fails ("Failed to write file", "Failed to truncate file",
  // "Failed to fsync file", "Failed to flush file"), with the old content
  // put back (a write that failed before its first byte changed nothing).
  // overUnreadable: the caller found the old content unreadable and replaces
  // it (a reset); it is written over even when it cannot be held.
  void writeAll(const void* bytes, size_t size, bool overUnreadable = false);

 private:
  FILE* file_ = nullptr;
  // Held in place: opening a file takes no memory for its mutex.
  sdihal::nVQAPAL000::tMutex mutex_{};
  vqafa::FileLock fileLock_;
};

}  // namespace vqjsonconfig
