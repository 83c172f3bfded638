// Directory monitor and file lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "status/errors/Exception.h"
#include "status/errors/Status.h"
#include "status/vqafa/DirectoryMonitor.h"
#include "status/vqafa/FileLock.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vqafa::DirectoryMonitor;
using vqafa::DirectoryMonitorImpl;

constexpr auto kMonitorBound = std::chrono::seconds(10);

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (fs::temp_directory_path() / "vqafa-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path sub(const std::string& name) const {
    fs::create_directory(path_ / name);
    return path_ / name;
  }
  void touch(const fs::path& file) const { std::ofstream(file) << "x"; }

 private:
  fs::path path_;
};

std::string elaborationPattern(const char* constant, const std::string& members) {
  return std::string(R"(\{"error_constant":")") + constant +
         R"(","file":"[^"]*DirectoryMonitorImpl\.cpp","line":[0-9]+,"component":"internal_sdi_hal24u",)" + members +
         R"(\})";
}

TEST(DirectoryMonitor, TimeOutReportsTheRequestedMilliseconds) {
  TemporaryDirectory directory;
  const std::string path = directory.path().string();
  const char* paths[] = {path.c_str()};
  vqerr::Status status;
  DirectoryMonitorImpl monitor(paths, 1, &status);
  ASSERT_EQ(status.code, 0) << status.text();

  const auto start = Clock::now();
  int32_t index = -7;
  EXPECT_FALSE(monitor.waitFor(300, &index, &status));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(index, -7);
  EXPECT_EQ(status.code, -52007);
  EXPECT_TRUE(std::regex_match(status.text(),
                               std::regex(elaborationPattern("vqapalerr_operationTimedOut",
                                                             R"("vqafa_debug":\{"requested_timeout_ms":300\})"))))
      << status.text();

  // A status that holds an error makes the next wait return at once.
  EXPECT_FALSE(monitor.waitFor(-1, nullptr, &status));
  EXPECT_EQ(status.code, -52007);
}

TEST(DirectoryMonitor, NegativeTimeOutOtherThanMinusOneIsAnInvalidWait) {
  TemporaryDirectory directory;
  const std::string path = directory.path().string();
  const char* paths[] = {path.c_str()};
  vqerr::Status built;
  DirectoryMonitorImpl monitor(paths, 1, &built);
  ASSERT_EQ(built.code, 0) << built.text();

  for (const int32_t milliseconds : {-2, -1500}) {
    vqerr::Status status;
    const auto start = Clock::now();
    EXPECT_FALSE(monitor.waitFor(milliseconds, nullptr, &status));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(status.code, -52008) << milliseconds;
    EXPECT_NE(std::string(status.text()).find(R"("api":"errno","code":22)"), std::string::npos) << status.text();
  }
}

TEST(DirectoryMonitor, ChangeInAWatchedPathWakesTheWaitWithItsIndex) {
  TemporaryDirectory directory;
  const fs::path first = directory.sub("first");
  const fs::path second = directory.sub("second");
  const std::string firstText = first.string(), secondText = second.string();
  const char* paths[] = {firstText.c_str(), secondText.c_str()};
  vqerr::Status status;
  DirectoryMonitorImpl monitor(paths, 2, &status);
  ASSERT_EQ(status.code, 0) << status.text();

  // A change made while the wait blocks in another thread.
  auto waiter = std::async(std::launch::async, [&monitor] {
    vqerr::Status waitStatus;
    int32_t index = -1;
    const bool changed = monitor.waitFor(10000, &index, &waitStatus);
    return std::make_tuple(changed, index, waitStatus.code);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  directory.touch(second / "settings.json");
  ASSERT_EQ(waiter.wait_for(kMonitorBound), std::future_status::ready);
  const auto [changed, index, code] = waiter.get();
  EXPECT_TRUE(changed);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(code, 0);

  // A change already queued, read with a null index pointer.
  vqerr::Status drained;
  while (monitor.waitFor(100, nullptr, &drained)) {
  }
  directory.touch(first / "other.json");
  vqerr::Status again;
  EXPECT_TRUE(monitor.waitFor(5000, nullptr, &again));
  EXPECT_EQ(again.code, 0);
}

// More events than the kernel queues end the queue in an overflow event; it
// is not a change: the wait goes on to the next event.
TEST(DirectoryMonitor, EventQueueOverflowIsSkippedAndTheWaitGoesOn) {
  long queueLimit = 0;
  if (std::FILE* limitFile = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    if (std::fscanf(limitFile, "%ld", &queueLimit) != 1) queueLimit = 0;
    std::fclose(limitFile);
  }
  if (queueLimit <= 0 || queueLimit > 65536) GTEST_SKIP() << "event queue limit " << queueLimit;

  TemporaryDirectory directory;
  const fs::path watched = directory.sub("watched");
  const std::string watchedText = watched.string();
  const char* paths[] = {watchedText.c_str()};
  vqerr::Status status;
  DirectoryMonitorImpl monitor(paths, 1, &status);
  ASSERT_EQ(status.code, 0) << status.text();

  // Distinct names, so that no two events merge: one creation event each.
  for (long i = 0; i <= queueLimit; ++i) {
    ASSERT_TRUE(fs::create_directory(watched / ("e" + std::to_string(i))));
  }

  // Each wait takes one event: every queued creation.
  vqerr::Status drained;
  for (long i = 0; i < queueLimit; ++i) {
    int32_t index = -7;
    ASSERT_TRUE(monitor.waitFor(0, &index, &drained)) << i << " " << drained.text();
    ASSERT_EQ(index, 0);
  }
  // Next in the queue: the overflow, then a change made after it. One wait
  // passes the overflow and reports the change.
  ASSERT_TRUE(fs::create_directory(watched / "late"));
  int32_t index = -7;
  EXPECT_TRUE(monitor.waitFor(0, &index, &drained)) << drained.text();
  EXPECT_EQ(index, 0);
  EXPECT_EQ(drained.code, 0);
  // The overflow alone: the wait times out.
  EXPECT_FALSE(monitor.waitFor(0, &index, &drained));
  EXPECT_EQ(drained.code, -52007);
}

// Descriptors numbered 1024 and above (a process with many files open) are
// waited on like any other: a change, a time-out and a wake-up each end the
// wait as they do for low descriptors (the tests above).
TEST(DirectoryMonitor, DescriptorsNumberedAbove1024AreWaitedOnLikeAnyOther) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  constexpr rlim_t kNeeded = 1100;
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < kNeeded) GTEST_SKIP() << "descriptor limit " << saved.rlim_max;
  rlimit raised = saved;
  if (raised.rlim_cur != RLIM_INFINITY && raised.rlim_cur < kNeeded) raised.rlim_cur = kNeeded;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  std::vector<int> fillers;
  const auto openFiller = [] { return open("/dev/null", O_RDONLY | O_CLOEXEC); };
  for (int fd = openFiller(); fd >= 0; fd = openFiller()) {
    fillers.push_back(fd);
    if (fd >= 1030) break;
  }
  ASSERT_TRUE(!fillers.empty() && fillers.back() >= 1030) << "could not fill the descriptors below 1030";

  {
    TemporaryDirectory directory;
    const std::string path = directory.path().string();
    const char* paths[] = {path.c_str()};
    vqerr::Status status;
    DirectoryMonitorImpl monitor(paths, 1, &status);
    ASSERT_EQ(status.code, 0) << status.text();
    // Every descriptor below 1030 is taken: the monitor's own lie beyond it.

    directory.touch(directory.path() / "changed");
    int32_t index = -1;
    EXPECT_TRUE(monitor.waitFor(5000, &index, &status));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(status.code, 0) << status.text();
    while (monitor.waitFor(100, nullptr, &status)) {
    }
    EXPECT_EQ(status.code, -52007);
    vqerr::Status woken;
    monitor.wakeUp();
    EXPECT_FALSE(monitor.waitFor(5000, nullptr, &woken));
    EXPECT_EQ(woken.code, 0);
  }
  for (const int fd : fillers) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(DirectoryMonitor, InterruptEndsTheWaitAndEveryLaterOne) {
  TemporaryDirectory directory;
  DirectoryMonitor monitor(directory.path().c_str());
  std::atomic<bool> entered{false};
  auto waiter = std::async(std::launch::async, [&] {
    entered = true;
    return monitor.waitForChange();
  });
  while (!entered) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = Clock::now();
  monitor.interrupt();
  if (waiter.wait_for(kMonitorBound) != std::future_status::ready) {
    directory.touch(directory.path() / "unblock");  // end the stuck wait before failing
    FAIL() << "interrupt did not end the wait";
  }
  EXPECT_FALSE(waiter.get());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));

  // The wake-up stays: later waits return false at once, even with a change queued.
  directory.touch(directory.path() / "changed");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(monitor.waitForChange());
}

TEST(DirectoryMonitor, FailuresCarryTheErrno) {
  TemporaryDirectory directory;
  const std::string missing = (directory.path() / "missing").string();
  try {
    DirectoryMonitor monitor(missing.c_str());
    FAIL() << "a missing directory was accepted";
  } catch (const vqerr::ExceptionBase& error) {
    EXPECT_EQ(error.status.code, -52008);
    const std::string expected = elaborationPattern(
        "vqapalerr_osFault", R"("internal_error":\{"api":"errno","code":)" + std::to_string(ENOENT) +
                                 R"(,"string":")" + std::strerror(ENOENT) + R"("\})");
    EXPECT_TRUE(std::regex_match(error.status.text(), std::regex(expected))) << error.status.text();
  }

  // A monitor whose watch failed waits like any other (the public face never
  // lets one be waited on): its wake-up pipe still ends the wait.
  const char* paths[] = {missing.c_str()};
  vqerr::Status status;
  DirectoryMonitorImpl monitor(paths, 1, &status);
  EXPECT_EQ(status.code, -52008);
  monitor.wakeUp();
  vqerr::Status waitStatus;
  EXPECT_FALSE(monitor.waitFor(-1, nullptr, &waitStatus));
  EXPECT_EQ(waitStatus.code, 0);
}

// ---- file lock -------------------------------------------------------------

// Waits up to the time-out for one byte from the descriptor.
bool readByteWithin(int descriptor, int milliseconds, char* byte) {
  pollfd ready{descriptor, POLLIN, 0};
  return poll(&ready, 1, milliseconds) == 1 && read(descriptor, byte, 1) == 1;
}

TEST(FileLock, ExcludesAnotherProcessUntilUnlocked) {
  TemporaryDirectory directory;
  const std::string path = (directory.path() / "store.json").string();
  FILE* file = std::fopen(path.c_str(), "w+");
  ASSERT_NE(file, nullptr);
  vqafa::FileLock lock(file);
  lock.unlock();  // never locked: fine
  lock.lock();

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens the file itself: a lock belongs to an open file, and
    // an inherited one would be shared with the parent.
    close(report[0]);
    int code = 0;
    FILE* own = std::fopen(path.c_str(), "r+");
    if (own == nullptr) _exit(2);
    if (flock(fileno(own), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) _exit(3);
    if (write(report[1], "w", 1) != 1) _exit(4);
    try {
      vqafa::FileLock childLock(own);
      childLock.lock();
      if (write(report[1], "l", 1) != 1) code = 5;
      childLock.unlock();
    } catch (...) {
      code = 6;
    }
    _exit(code);
  }
  close(report[1]);
  char byte = 0;
  const bool waiting = readByteWithin(report[0], 10000, &byte) && byte == 'w';
  EXPECT_TRUE(waiting) << "the child did not find the file locked";
  EXPECT_FALSE(readByteWithin(report[0], 200, &byte)) << "the child took the lock while the parent held it";
  lock.unlock();
  EXPECT_TRUE(readByteWithin(report[0], 10000, &byte) && byte == 'l') << "the child never got the lock";

  int childStatus = 0;
  const auto deadline = Clock::now() + kMonitorBound;
  pid_t reaped = 0;
  while ((reaped = waitpid(child, &childStatus, WNOHANG)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (reaped == 0) {
    kill(child, SIGKILL);
    waitpid(child, &childStatus, 0);
    ADD_FAILURE() << "the child did not end";
  }
  EXPECT_TRUE(WIFEXITED(childStatus));
  EXPECT_EQ(WEXITSTATUS(childStatus), 0);
  close(report[0]);
  std::fclose(file);
}

TEST(FileLock, FileWithoutDescriptorFailsWithTheErrno) {
  char text[16] = "{}";
  FILE* memory = fmemopen(text, sizeof text, "r");
  ASSERT_NE(memory, nullptr);
  for (FILE* file : {memory, static_cast<FILE*>(nullptr)}) {
    vqafa::FileLock lock(file);
    try {
      lock.lock();
      ADD_FAILURE() << "a file without descriptor was locked";
    } catch (const vqerr::ExceptionBase& error) {
      EXPECT_EQ(error.status.code, -52008);
      const std::string text = error.status.text();
      EXPECT_NE(text.find(R"("error_constant":"vqapalerr_osFault")"), std::string::npos) << text;
      EXPECT_NE(text.find("FileLockImpl.cpp"), std::string::npos) << text;
      EXPECT_NE(text.find(R"("internal_error":{"api":"errno","code":)" + std::to_string(EBADF)), std::string::npos)
          << text;
    }
    lock.unlock();
  }
  std::fclose(memory);
}

}  // namespace
