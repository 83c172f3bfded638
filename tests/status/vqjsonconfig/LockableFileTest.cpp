// The lockable file: locking, whole-file reading and in-place writing.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>

#include "status/errors/codes.h"
#include "status/vqjsonconfig/LockableFile.h"
#include "tests/status/vqjsonconfig/JsonConfigTestSupport.h"
#include "tests/sim/BoundedThread.h"
#include "tests/support/BlockedThread.h"

namespace {

using vqjsonconfig::LockableFile;
using vqtest::codeOf;
using vqtest::readText;
using vqtest::ScratchFolder;
using vqtest::writeText;

std::string readLocked(LockableFile& file) {
  std::string text;
  file.lock();
  file.readAll(text);
  file.unlock();
  return text;
}

// The file opened at construction is the one held for the object's whole
// life: a file renamed over the path later is not picked up by lock().
TEST(LockableFileLock, KeepsTheFileItOpenedWhenAnotherIsRenamedOverItsPath) {
  ScratchFolder folder;
  const std::string path = folder.file("data.json");
  writeText(path, "held");
  LockableFile file(path, false);
  writeText(path + ".new", "other");
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  EXPECT_EQ(readLocked(file), "held");
  file.lock();
  file.writeAll("mine", 4);
  file.unlock();
  EXPECT_EQ(readText(path), "other");
}

// In place: the path keeps its file and mode, and shorter content leaves no
// tail.
TEST(LockableFileWrite, WritesInPlace) {
  ScratchFolder folder;
  const std::string path = folder.file("data.json");
  LockableFile file(path, true);
  const ino_t inode = vqtest::inodeOf(path);
  file.lock();
  file.writeAll("a much longer first content", 27);
  file.writeAll("short", 5);
  file.unlock();
  EXPECT_EQ(readLocked(file), "short");
  EXPECT_EQ(vqtest::inodeOf(path), inode);
  EXPECT_EQ(vqtest::modeOf(path), 0666u);
}

// The process may not write past byte 8 (as on a full disk): a write that
// fails part-way is reported, as a failed write where the stream hands over
// the text's whole blocks while writing (the stream is empty after the
// rewind) and as a failed flush where a part block waits for the flush,
// and the old content is put back whole, in the same file. Without the
// limit the same writes replace the content.
TEST(LockableFileWrite, AWriteThatFailsPartWayPutsTheOldContentBack) {
  ScratchFolder folder;
  const std::string path = folder.file("data.json");
  const std::string old = R"({"alias": "Before"})";
  LockableFile file(path, true);
  file.lock();
  file.writeAll(old.data(), old.size());
  file.unlock();
  const ino_t inode = vqtest::inodeOf(path);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  const size_t block = static_cast<size_t>(info.st_blksize);
  const struct {
    std::string text;
    const char* comment;
  } cases[] = {
      {std::string(2 * block, 'x'), "Failed to write file"},
      {std::string(block, 'x'), "Failed to write file"},  // one whole block, handed over at once
      {std::string(block + 1, 'x'), "Failed to write file"},
      {std::string(block - 1, 'x'), "Failed to flush file"},
      {R"({"alias": "After"})", "Failed to flush file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    const int result = vqtest::runInChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{8, RLIM_INFINITY};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
      file.lock();
      const auto write = [&] { file.writeAll(c.text.data(), c.text.size()); };
      const int32_t code = codeOf(write);
      const std::string elaboration = vqtest::textOf(write);
      file.unlock();
      if (code != vqerr::vqapalerr_endOfData) return 3;
      if (elaboration.find(c.comment) == std::string::npos) return 4;
      if (elaboration.find(std::strerror(EFBIG)) == std::string::npos) return 5;
      return elaboration.find("\"nVQAPALS100::tStatus::kEndOfData\"") != std::string::npos ? 0 : 6;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readText(path), old);
    EXPECT_EQ(vqtest::inodeOf(path), inode);
  }
  for (const auto& c : cases) {
    file.lock();
    file.writeAll(c.text.data(), c.text.size());
    file.unlock();
    EXPECT_EQ(readText(path), c.text);
  }
  EXPECT_EQ(vqtest::inodeOf(path), inode);
}

TEST(LockableFileOpen, AMissingFolderIsResourceNotFound) {
  ScratchFolder folder;
  const std::string path = folder.file("missing/data.json");
  const std::string constant = "\"nVQAPALS100::tStatus::kResourceNotFound\"";
  const auto open = [&] { LockableFile file(path, true); };
  EXPECT_EQ(codeOf(open), vqerr::vqapalerr_resourceNotFound);
  const std::string text = vqtest::textOf(open);
  EXPECT_NE(text.find("Failed to open file"), std::string::npos);
  EXPECT_NE(text.find("\"internal_error\""), std::string::npos);
  EXPECT_NE(text.find(constant), std::string::npos) << text;
  // Without creating, the failure tells no errno.
  const auto openOnly = [&] { LockableFile file(path, false); };
  EXPECT_EQ(codeOf(openOnly), vqerr::vqapalerr_resourceNotFound);
  const std::string openOnlyText = vqtest::textOf(openOnly);
  EXPECT_EQ(openOnlyText.find("\"internal_error\""), std::string::npos);
  EXPECT_NE(openOnlyText.find(constant), std::string::npos) << openOnlyText;
}

// The descriptor of this process that has the path open (the lockable
// file's own; the test holds none).
int descriptorOf(const std::string& path) {
  char wanted[PATH_MAX];
  if (::realpath(path.c_str(), wanted) == nullptr) return -1;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = ::readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    if (fd == ::dirfd(folder)) continue;
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    if (std::string(target) == wanted) found = fd;
  }
  ::closedir(folder);
  return found;
}

// A file lock that fails (the descriptor swapped for a path-only one, on
// which flock is refused) is -52008, and the thread's mutex is given back:
// another thread locks the file once it is usable again, instead of waiting
// for ever on a mutex that nobody releases. The ordinary lock is unchanged.
TEST(LockableFileLock, AFailedFileLockLeavesTheMutexFree) {
  ScratchFolder folder;
  const std::string path = folder.file("data.json");
  LockableFile file(path, true);
  file.lock();
  file.unlock();

  const int fd = descriptorOf(path);
  ASSERT_GE(fd, 0);
  const int saved = ::dup(fd);
  const int pathOnly = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(saved, 0);
  ASSERT_GE(pathOnly, 0);
  ASSERT_EQ(::dup2(pathOnly, fd), fd);
  const auto lock = [&] { file.lock(); };
  EXPECT_EQ(codeOf(lock), vqerr::vqapalerr_osFault);
  EXPECT_NE(vqtest::textOf(lock).find(std::strerror(EBADF)), std::string::npos);
  ASSERT_EQ(::dup2(saved, fd), fd);
  ::close(saved);
  ::close(pathOnly);

  std::atomic<bool> locked{false};
  {
    vqtest::BoundedThread other([&] {
      file.lock();
      locked = true;
      file.unlock();
    });
  }
  EXPECT_TRUE(locked.load());
  // The ordinary lock holds the file against another process until unlocked.
  file.lock();
  const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
  file.unlock();
  EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);
  ::close(probe);
}

}  // namespace
