// Directory listing of the status-explanation search: a cursor over one
// folder's entries and the record of one listed entry with its stat data.
// The operations answer 0, or -1 with errno set, like the system calls.
#pragma once
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace vqxlator {

inline constexpr size_t kMaxPathLength = 4095;
inline constexpr size_t kMaxNameLength = 255;

struct DirEntry {
  char fullPath[kMaxPathLength + 1];  // folder path, "/" and the name
  char name[kMaxNameLength + 1];
  const char* extension;  // after the name's last ".", else its terminating NUL
  int32_t isRegularFile;
  struct stat info;  // of the full path, symbolic links followed
};

struct DirIterator {
  char path[kMaxPathLength + 1];
  int32_t hasEntry;
  DIR* stream;
  dirent* current;

  // Closes the cursor, then opens the folder and reads its first entry. A
  // null cursor or an empty path gives EINVAL, a path over 4095 characters
  // ENAMETOOLONG, and a folder that cannot be opened ENOENT.
  static int open(DirIterator* cursor, const char* path) noexcept;
  // Reads the next entry; ENOENT when there is no current entry.
  static int next(DirIterator* cursor) noexcept;
  // Fills the entry record from the current entry and stats its full path.
  static int readEntry(DirIterator* cursor, DirEntry* entry) noexcept;
  // A null cursor is ignored.
  static void close(DirIterator* cursor) noexcept;
};

}  // namespace vqxlator
