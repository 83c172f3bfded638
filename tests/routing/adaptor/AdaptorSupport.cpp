#include "tests/routing/adaptor/AdaptorSupport.h"

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace vqtest {
namespace {

// A thread of this process as the kernel shows it in its task's stat line.
struct TaskState {
  std::string tid;
  char state = '?';
  unsigned long flags = 0;

  // The kernel is ending the thread: it has begun its exit (PF_EXITING), or
  // is a zombie or dead. A thread that a join waited for is in this state
  // from the moment the join returns until it leaves the list; a thread that
  // runs or waits anywhere else is not.
  bool exiting() const {
    constexpr unsigned long kPfExiting = 0x4;
    return (flags & kPfExiting) != 0 || state == 'Z' || state == 'X';
  }
};

// The threads with that name that the kernel still lists. A thread that
// leaves the list while it is read is not among them.
std::vector<TaskState> threadsWithName(const char* name) {
  std::vector<TaskState> found;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return found;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream statFile(std::string("/proc/self/task/") + entry->d_name + "/stat");
    std::string stat;
    if (!std::getline(statFile, stat)) continue;
    // "tid (name) state ppid pgrp session tty tpgid flags ...": the name may
    // hold anything, parentheses and spaces included, so it ends at the last
    // closing parenthesis.
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    if (stat.compare(open + 1, close - open - 1, name) != 0) continue;
    TaskState task;
    task.tid = entry->d_name;
    std::istringstream fields(stat.substr(close + 1));
    long skipped = 0;
    fields >> task.state >> skipped >> skipped >> skipped >> skipped >> skipped >> task.flags;
    if (!fields) continue;
    found.push_back(task);
  }
  closedir(tasks);
  return found;
}

size_t runningOrWaiting(const std::vector<TaskState>& tasks) {
  size_t count = 0;
  for (const TaskState& task : tasks) count += task.exiting() ? 0 : 1;
  return count;
}

std::string wchanOf(const std::string& tid) {
  std::ifstream file("/proc/self/task/" + tid + "/wchan");
  std::string wchan;
  std::getline(file, wchan);
  return wchan.empty() ? "-" : wchan;
}

}  // namespace

size_t threadsNamed(const char* name) { return runningOrWaiting(threadsWithName(name)); }

::testing::AssertionResult threadsNamedBackTo(const char* name, size_t count) {
  // At once: a thread the call joined may still be listed, but only as one
  // the kernel is ending.
  const std::vector<TaskState> now = threadsWithName(name);
  if (runningOrWaiting(now) != count) {
    auto failure = ::testing::AssertionFailure();
    failure << runningOrWaiting(now) << " threads named " << name << " still run or wait, " << count
            << " expected; listed:";
    for (const TaskState& task : now) {
      std::ostringstream shown;  // each value streamed into the result is formatted on its own
      shown << " [tid " << task.tid << " state " << task.state << " flags 0x" << std::hex << task.flags << std::dec
            << " wchan " << wchanOf(task.tid) << (task.exiting() ? " exiting" : "") << "]";
      failure << shown.str();
    }
    return failure;
  }
  // The ones being ended leave the list; the limit is only a hang guard.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<TaskState> listed = now;
  while (runningOrWaiting(listed) != listed.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    listed = threadsWithName(name);
  }
  if (runningOrWaiting(listed) != listed.size()) {
    return ::testing::AssertionFailure() << listed.size() - runningOrWaiting(listed) << " threads named " << name
                                         << " are still being ended after 30 s";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vqtest
