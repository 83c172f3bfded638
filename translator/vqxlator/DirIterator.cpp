/*
 * Wraps opendir and readdir in a cursor that always holds the entry just read. open reads the
 * first entry, next reads the one after it, readEntry copies the current entry's name and full
 * path and stats it, and close releases the stream. hasEntry mirrors a non-null current, so a
 * caller loops readEntry and next while it is set.
 */
#include "translator/vqxlator/DirIterator.h"

#include <cerrno>
#include <cstring>

namespace vqxlator {

namespace {

void readCurrent(DirIterator* cursor) noexcept {
  cursor->current = readdir(cursor->stream);
  cursor->hasEntry = cursor->current != nullptr ? 1 : 0;
}

}  // namespace

int DirIterator::open(DirIterator* cursor, const char* path) noexcept {
  if (cursor == nullptr || path == nullptr || *path == '\0') {
    errno = EINVAL;
    return -1;
  }
  const size_t length = std::strlen(path);
  if (length > kMaxPathLength) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // Closing first releases a stream left from an earlier open, so the cursor must start zeroed or
  // closed.
  close(cursor);
  std::memcpy(cursor->path, path, length + 1);
  cursor->stream = opendir(cursor->path);
  if (cursor->stream == nullptr) {
    close(cursor);
    errno = ENOENT;
    return -1;
  }
  readCurrent(cursor);
  return 0;
}

int DirIterator::next(DirIterator* cursor) noexcept {
  if (cursor == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (cursor->current == nullptr || cursor->stream == nullptr) {
    errno = ENOENT;
    return -1;
  }
  readCurrent(cursor);
  return 0;
}

int DirIterator::readEntry(DirIterator* cursor, DirEntry* entry) noexcept {
  if (cursor == nullptr || entry == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (cursor->current == nullptr) {
    errno = ENOENT;
    return -1;
  }
  const char* name = cursor->current->d_name;
  const size_t folderLength = std::strlen(cursor->path);
  const size_t nameLength = std::strlen(name);
  // The full path is the folder, "/" and the name in at most 4095 characters. A 4000-character
  // folder with a 95-character name makes 4096 and is refused.
  if (folderLength + 1 + nameLength > kMaxPathLength || nameLength > kMaxNameLength) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(entry->fullPath, cursor->path, folderLength);
  entry->fullPath[folderLength] = '/';
  std::memcpy(entry->fullPath + folderLength + 1, name, nameLength + 1);
  std::memcpy(entry->name, name, nameLength + 1);
  if (stat(entry->fullPath, &entry->info) != 0) {
    return -1;
  }
  // extension points into entry->name: "a.tar.gz" gives "gz", and "README" gives the empty string
  // at its NUL.
  const char* dot = std::strrchr(entry->name, '.');
  entry->extension = dot != nullptr ? dot + 1 : entry->name + nameLength;
  entry->isRegularFile = S_ISREG(entry->info.st_mode) ? 1 : 0;
  return 0;
}

void DirIterator::close(DirIterator* cursor) noexcept {
  if (cursor == nullptr) {
    return;
  }
  cursor->path[0] = '\0';
  cursor->hasEntry = 0;
  if (cursor->stream != nullptr) {
    closedir(cursor->stream);
    cursor->stream = nullptr;
  }
  cursor->current = nullptr;
}

}  // namespace vqxlator
