// The lockable file: locking, whole-file reading and in-place writing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "status/errors/codes.h"
#include "status/vqjsonconfig/LockableFile.h"
#include "tests/status/vqjsonconfig/JsonConfigTestSupport.h"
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

// In place: the path keeps its file and mode, shorter content leaves no tail,
// and a write that fails half way (the file-size limit, as a full disk) is
// reported; what was written stays.
TEST(LockableFileWrite, WritesInPlaceAndReportsAFailedWrite) {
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

  const int result = vqtest::runInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    file.lock();
    const std::string text(4096, 'x');
    const auto write = [&] { file.writeAll(text.data(), text.size()); };
    const int32_t code = codeOf(write);
    file.unlock();
    if (code != vqerr::vqapalerr_endOfData) return 3;
    return vqtest::textOf(write).find("Failed to write file") != std::string::npos ? 0 : 4;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readText(path), "xxxxxxxx");
}

TEST(LockableFileOpen, AMissingFolderIsResourceNotFound) {
  ScratchFolder folder;
  const std::string path = folder.file("missing/data.json");
  const auto open = [&] { LockableFile file(path, true); };
  EXPECT_EQ(codeOf(open), vqerr::vqapalerr_resourceNotFound);
  EXPECT_NE(vqtest::textOf(open).find("Failed to open file"), std::string::npos);
  EXPECT_NE(vqtest::textOf(open).find("\"internal_error\""), std::string::npos);
  // Without creating, the failure tells no errno.
  const auto openOnly = [&] { LockableFile file(path, false); };
  EXPECT_EQ(codeOf(openOnly), vqerr::vqapalerr_resourceNotFound);
  EXPECT_EQ(vqtest::textOf(openOnly).find("\"internal_error\""), std::string::npos);
}

}  // namespace
