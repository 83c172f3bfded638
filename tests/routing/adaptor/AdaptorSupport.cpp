#include "tests/routing/adaptor/AdaptorSupport.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/ThreadEnd.h"

namespace vqtest {
namespace {

// A thread of this process and its state, as the kernel shows it.
struct ListedThread : TaskState {
  std::string tid;
};

// The threads the kernel lists for this process. A thread that leaves the
// list while it is read is not among them.
std::vector<ListedThread> listedThreads() {
  std::vector<ListedThread> found;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return found;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    ListedThread task;
    task.tid = entry->d_name;
    if (readTaskState(static_cast<pid_t>(std::stol(task.tid)), task)) found.push_back(task);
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

std::string describe(const ListedThread& task) {
  std::ostringstream shown;
  shown << "[tid " << task.tid << " \"" << task.name << "\" state " << task.state << " flags 0x" << std::hex
        << task.flags << std::dec << " wchan " << wchanOf(task.tid) << (task.exiting() ? " exiting" : "") << "]";
  return shown.str();
}

bool among(const ThreadIds& ids, const std::string& tid) { return std::find(ids.begin(), ids.end(), tid) != ids.end(); }

}  // namespace

size_t threadsNamed(const char* name) {
  size_t count = 0;
  for (const ListedThread& task : listedThreads()) count += std::strcmp(task.name, name) == 0 && !task.exiting() ? 1 : 0;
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
  for (const ListedThread& task : listedThreads()) {
    if (!task.exiting()) ids.push_back(task.tid);
  }
  return ids;
}

::testing::AssertionResult threadsBackTo(const ThreadIds& before) {
  // At once: a thread started since that the call joined may still be
  // listed, but only as one the kernel is ending. Named or not: a thread
  // names itself only once it runs.
  const std::vector<ListedThread> now = listedThreads();
  std::string left;
  for (const ListedThread& task : now) {
    if (!among(before, task.tid) && !task.exiting()) left += " " + describe(task);
  }
  if (!left.empty()) {
    return ::testing::AssertionFailure() << "threads started since still run or wait:" << left;
  }
  // The ones being ended leave the list; the limit is only a hang guard.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto beingEnded = [&before](const std::vector<ListedThread>& listed) {
    return std::count_if(listed.begin(), listed.end(),
                         [&](const ListedThread& task) { return !among(before, task.tid) && task.exiting(); });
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
