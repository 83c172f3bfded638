#include "tests/routing/adaptor/AdaptorSupport.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace vqtest {
namespace {

// A thread of this process as the kernel shows it in its task's stat line.
struct TaskState {
  std::string tid;
  std::string name;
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

// The threads the kernel lists for this process. A thread that leaves the
// list while it is read is not among them.
std::vector<TaskState> listedThreads() {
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
    TaskState task;
    task.tid = entry->d_name;
    task.name = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 1));
    long skipped = 0;
    fields >> task.state >> skipped >> skipped >> skipped >> skipped >> skipped >> task.flags;
    if (!fields) continue;
    found.push_back(task);
  }
  closedir(tasks);
  return found;
}

std::string wchanOf(const std::string& tid) {
  std::ifstream file("/proc/self/task/" + tid + "/wchan");
  std::string wchan;
  std::getline(file, wchan);
  return wchan.empty() ? "-" : wchan;
}

std::string describe(const TaskState& task) {
  std::ostringstream shown;
  shown << "[tid " << task.tid << " \"" << task.name << "\" state " << task.state << " flags 0x" << std::hex
        << task.flags << std::dec << " wchan " << wchanOf(task.tid) << (task.exiting() ? " exiting" : "") << "]";
  return shown.str();
}

bool among(const ThreadIds& ids, const std::string& tid) { return std::find(ids.begin(), ids.end(), tid) != ids.end(); }

}  // namespace

size_t threadsNamed(const char* name) {
  size_t count = 0;
  for (const TaskState& task : listedThreads()) count += task.name == name && !task.exiting() ? 1 : 0;
  return count;
}

ThreadIds threadsRunningOrWaiting() {
  // A runtime may start a thread of its own along with the process's first
  // thread (the race detector does) and keep it: one thread started and
  // joined first has it listed before any snapshot.
  static const bool firstThreadStarted = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)firstThreadStarted;
  ThreadIds ids;
  for (const TaskState& task : listedThreads()) {
    if (!task.exiting()) ids.push_back(task.tid);
  }
  return ids;
}

::testing::AssertionResult threadsBackTo(const ThreadIds& before) {
  // At once: a thread started since that the call joined may still be
  // listed, but only as one the kernel is ending. Named or not: a thread
  // names itself only once it runs.
  const std::vector<TaskState> now = listedThreads();
  std::string left;
  for (const TaskState& task : now) {
    if (!among(before, task.tid) && !task.exiting()) left += " " + describe(task);
  }
  if (!left.empty()) {
    return ::testing::AssertionFailure() << "threads started since still run or wait:" << left;
  }
  // The ones being ended leave the list; the limit is only a hang guard.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto beingEnded = [&before](const std::vector<TaskState>& listed) {
    return std::count_if(listed.begin(), listed.end(),
                         [&](const TaskState& task) { return !among(before, task.tid) && task.exiting(); });
  };
  auto ending = beingEnded(now);
  while (ending != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ending = beingEnded(listedThreads());
  }
  if (ending != 0) {
    return ::testing::AssertionFailure() << ending << " threads are still being ended after 30 s";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vqtest
