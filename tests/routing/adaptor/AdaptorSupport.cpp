#include "tests/routing/adaptor/AdaptorSupport.h"

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace vqtest {
namespace {

// The threads of this process with that name, as the kernel lists them, and
// how many of them sleep ('S': in a wait such as a reader's poll).
struct NamedThreads {
  size_t listed = 0;
  size_t asleep = 0;
};

NamedThreads namedThreads(const char* name) {
  NamedThreads found;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return found;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream comm(task + "/comm");
    std::string line;
    if (!std::getline(comm, line) || line != name) continue;
    ++found.listed;
    // The state follows the name in parentheses, which may hold anything.
    std::ifstream statFile(task + "/stat");
    std::string stat;
    std::getline(statFile, stat);
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S') ++found.asleep;
  }
  closedir(tasks);
  return found;
}

}  // namespace

size_t threadsNamed(const char* name) { return namedThreads(name).listed; }

::testing::AssertionResult threadsNamedBackTo(const char* name, size_t count) {
  // A thread that has been joined is in the kernel's end of it, where it
  // never sleeps: a thread beyond `count` that sleeps still waits in the
  // library.
  const NamedThreads first = namedThreads(name);
  if (first.asleep > count) {
    return ::testing::AssertionFailure() << first.asleep << " threads named " << name << " still wait, " << count
                                         << " expected";
  }
  // Only a thread that does not end reaches the limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  size_t listed = first.listed;
  while (listed != count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    listed = namedThreads(name).listed;
  }
  if (listed != count) {
    return ::testing::AssertionFailure() << listed << " threads named " << name << ", " << count << " expected";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vqtest
