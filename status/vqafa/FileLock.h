// Exclusive advisory lock (flock) on an open file, between processes. Threads
// of one process are serialised by their own mutex, not by this lock.
#pragma once
#include <cstdio>

namespace vqafa {

class FileLock {
 public:
  // Uses the file's descriptor (-1 for a null file or one without).
  explicit FileLock(FILE* file) noexcept;
  // Neither unlocks nor closes: closing the file releases a lock left.
  ~FileLock() = default;

  // Blocks until the exclusive lock is held; -52008 is thrown on failure.
  void lock();
  // Releases the lock; a file never locked is fine.
  void unlock() noexcept;

 private:
  int descriptor_;
};

}  // namespace vqafa
