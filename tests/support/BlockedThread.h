// Exact waits for "this thread is now blocked": instead of sleeping a while
// and hoping a thread got as far as its blocking call, a test waits until the
// kernel reports the thread asleep inside that system call. A check made
// after it ("the writer still did not get in") then proves something on a
// loaded machine too.
#pragma once
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vqtest {

// System call numbers as /proc reports them (x86-64).
inline constexpr long kFutexCall = SYS_futex;
inline constexpr long kFlockCall = SYS_flock;
inline constexpr long kFcntlCall = SYS_fcntl;
inline constexpr long kPollCall = SYS_poll;
inline constexpr long kIoctlCall = SYS_ioctl;

inline pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// True while the thread sleeps inside one of the calls.
inline bool blockedIn(pid_t thread, std::initializer_list<long> calls) {
  const std::string task = "/proc/self/task/" + std::to_string(thread);
  std::ifstream statFile(task + "/stat");
  std::string stat;
  std::getline(statFile, stat);
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  if (state != 'S' && state != 'D') return false;
  std::ifstream syscallFile(task + "/syscall");
  long number = -1;
  if (!(syscallFile >> number)) return false;  // "running"
  for (long call : calls) {
    if (number == call) return true;
  }
  return false;
}

// Waits until the thread sleeps inside one of the calls; false after half a
// minute, some thousand times what a thread takes to get there on a loaded
// machine of two cores under ThreadSanitizer: only a thread that never gets
// there misses it.
inline bool waitUntilBlockedIn(pid_t thread, std::initializer_list<long> calls) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (blockedIn(thread, calls)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// "At once" as a test sees it on a loaded machine: the quickest of
// kWakeUpTrials wake-ups comes within kQuickestWakeUp. Load delays some of the
// trials, not all of them, whereas a wake-up that waits for a poll of a second
// or is sent a second late is that late in every trial.
inline constexpr int kWakeUpTrials = 5;
inline constexpr std::chrono::milliseconds kQuickestWakeUp{250};

// A time for a failure message.
inline std::string millisecondsText(std::chrono::steady_clock::duration duration) {
  return std::to_string(std::chrono::duration<double, std::milli>(duration).count()) + " ms";
}

// The ids of the threads of this process whose name (as the kernel keeps it,
// cut to 15 characters) is name.
inline std::vector<pid_t> threadIdsNamed(const std::string& name) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream commFile(entry.path() / "comm");
    std::string comm;
    if (std::getline(commFile, comm) && comm == name.substr(0, 15)) {
      found.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
  }
  return found;
}

}  // namespace vqtest
