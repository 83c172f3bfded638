// The lockable file's atomic replacement and its locking across a
// replacement, between threads and between processes.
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

void replace(LockableFile& file, const std::string& text) { file.replaceAll(text.data(), text.size()); }

std::string readLocked(LockableFile& file) {
  std::string text;
  file.lock();
  file.readAll(text);
  file.unlock();
  return text;
}

TEST(LockableFileReplace, ReplacesWholeWithTheSharedModeAndLeavesNoTemporaryFile) {
  ScratchFolder folder;
  const std::string path = folder.file("data.json");
  const mode_t savedMask = umask(022);
  LockableFile file(path, true);
  EXPECT_EQ(vqtest::modeOf(path), 0666u);

  file.lock();
  replace(file, "a much longer first content");
  replace(file, "short");
  std::string text;
  file.readAll(text);
  file.unlock();
  umask(savedMask);

  EXPECT_EQ(text, "short");
  EXPECT_EQ(readText(path), "short");
  EXPECT_EQ(vqtest::modeOf(path), 0666u) << "the umask must not narrow the replaced file";
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(LockableFileReplace, RemovesATemporaryFileLeftByADeadWriter) {
  ScratchFolder folder;
  const std::string path = folder.file("data.json");
  writeText(path + ".tmp", "left behind");
  LockableFile file(path, true);
  file.lock();
  replace(file, "fresh");
  file.unlock();
  EXPECT_EQ(readText(path), "fresh");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

// A second holder of the path must read what the first one wrote, not the
// file that the replacement unlinked.
TEST(LockableFileReplace, AnotherHolderOfThePathSeesTheReplacement) {
  ScratchFolder folder;
  const std::string path = folder.file("data.json");
  writeText(path, "old");
  LockableFile writer(path, false);
  LockableFile reader(path, false);

  writer.lock();
  replace(writer, "new");
  writer.unlock();

  EXPECT_EQ(readLocked(reader), "new");
  reader.lock();
  replace(reader, "newer");
  reader.unlock();
  EXPECT_EQ(readLocked(writer), "newer");
}

// The writer keeps the lock over its replacement: a holder that waited on the
// old file must not get in before the writer lets go.
TEST(LockableFileReplace, TheLockStaysExclusiveAcrossAReplacement) {
  ScratchFolder folder;
  const std::string path = folder.file("data.json");
  writeText(path, "old");
  LockableFile writer(path, false);
  LockableFile waiter(path, false);

  writer.lock();
  std::atomic<bool> acquired{false};
  std::atomic<pid_t> otherThread{0};
  std::string seen;
  std::thread other([&] {
    otherThread = vqtest::currentThreadId();
    waiter.lock();
    acquired = true;
    waiter.readAll(seen);
    waiter.unlock();
  });
  while (otherThread == 0) std::this_thread::yield();
  ASSERT_TRUE(vqtest::waitUntilBlockedIn(otherThread, {vqtest::kFlockCall}));
  replace(writer, "first");
  // The replacement wakes the waiter, which must find the new file locked and
  // block again; nothing shows when it has got that far, so this wait stays
  // a sleep, followed by the blocked state.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(vqtest::waitUntilBlockedIn(otherThread, {vqtest::kFlockCall}));
  EXPECT_FALSE(acquired.load()) << "the waiter got the lock while the writer still held it";
  replace(writer, "second");
  writer.unlock();
  other.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(seen, "second");
}

// Two processes each add to a counter in the file many times; every
// increment survives.
TEST(LockableFileReplace, TwoProcessesLoseNoUpdate) {
  ScratchFolder folder;
  const std::string path = folder.file("counter");
  writeText(path, "0");
  constexpr int kRounds = 100;
  const auto increment = [&path] {
    LockableFile file(path, false);
    for (int i = 0; i < kRounds; ++i) {
      file.lock();
      std::string text;
      file.readAll(text);
      const std::string next = std::to_string(std::stoi(text) + 1);
      file.replaceAll(next.data(), next.size());
      file.unlock();
    }
    return 0;
  };
  vqtest::ChildProcess child(increment);
  EXPECT_EQ(increment(), 0);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(readText(path), std::to_string(2 * kRounds));
}

// A write that fails half way (the file-size limit makes the platform port's
// write fail, as a full disk would) leaves the old content whole.
TEST(LockableFileReplace, AFailedWriteLeavesTheOldContentWhole) {
  ScratchFolder folder;
  const std::string path = folder.file("data.json");
  const std::string old = "{\"old\": true}";
  writeText(path, old);
  const int result = vqtest::runInChild([&] {
    LockableFile file(path, false);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    file.lock();
    const std::string text(4096, 'x');
    const int32_t code = codeOf([&] { file.replaceAll(text.data(), text.size()); });
    std::string after;
    file.readAll(after);
    file.unlock();
    if (code != vqerr::vqapalerr_endOfData) return 3;
    return after == old ? 0 : 4;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readText(path), old);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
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
