// Whether a thread has ended, in the kernel's view, read at once instead of
// waited for. A thread that a join waited for is gone from /proc/self/task,
// or still listed for a moment while the kernel ends it: then it is marked
// exiting (PF_EXITING, set before the join can return) or is a zombie. A
// thread that was left to end by itself and is still running its own code
// (its last steps after a detach, a wait for its next poll) is neither, on a
// loaded machine too.
//
// Reads with open and read only and allocates nothing, so that an exit
// handler that runs after the standard streams' tear-down may ask, and a test
// whose allocations are made to fail.
#pragma once
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vqtest {

inline constexpr unsigned long kThreadExitingFlag = 0x4;  // PF_EXITING

// A thread of this process as its task's stat line shows it.
struct TaskState {
  char name[16] = {};  // as the kernel keeps it: 15 characters at most
  char state = '?';
  unsigned long flags = 0;

  // The kernel is ending the thread: its exit has begun, or it is a zombie
  // or dead. A thread that a join waited for is so from the moment the join
  // returns until it leaves the list; a thread that runs or waits anywhere
  // else is not.
  bool exiting() const { return state == 'Z' || state == 'X' || state == 'x' || (flags & kThreadExitingFlag) != 0; }
};

// The thread's state; false when it is not listed (gone, or reaped while
// read). A line that cannot be read leaves the state unknown ('?'), which is
// not exiting.
inline bool readTaskState(pid_t tid, TaskState& task) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char stat[1024];
  const ssize_t got = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (got <= 0) return false;
  stat[got] = '\0';
  // "tid (name) state ppid pgrp session tty_nr tpgid flags ...": the name may
  // hold anything, parentheses and spaces included, so it ends at the last
  // closing parenthesis.
  task = TaskState{};
  const char* open = std::strchr(stat, '(');
  const char* field = std::strrchr(stat, ')');
  if (open == nullptr || field == nullptr || field < open || field[1] == '\0') return true;
  const size_t length = static_cast<size_t>(field - open - 1);
  std::memcpy(task.name, open + 1, length < sizeof task.name ? length : sizeof task.name - 1);
  field += 2;
  task.state = *field;
  for (int skip = 0; skip < 6; ++skip) {
    field = std::strchr(field, ' ');
    if (field == nullptr) return true;
    ++field;
  }
  task.flags = std::strtoul(field, nullptr, 10);
  return true;
}

inline bool threadEndedOrEnding(pid_t tid) {
  TaskState task;
  return !readTaskState(tid, task) || task.exiting();
}

}  // namespace vqtest
