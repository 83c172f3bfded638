// Whether a thread has ended, in the kernel's view, read at once instead of
// waited for. A thread that a join waited for is gone from /proc/self/task,
// or still listed for a moment while the kernel ends it: then it is marked
// exiting (PF_EXITING, set before the join can return) or is a zombie. A
// thread that was left to end by itself and is still running its own code
// (its last steps after a detach, a wait for its next poll) is neither, on a
// loaded machine too.
//
// Reads with open and read only, so that an exit handler that runs after the
// standard streams' tear-down may ask.
#pragma once
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vqtest {

inline constexpr unsigned long kThreadExitingFlag = 0x4;  // PF_EXITING

inline bool threadEndedOrEnding(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // gone
  char stat[1024];
  const ssize_t got = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (got <= 0) return true;  // reaped between the open and the read
  stat[got] = '\0';
  // After the name (which may hold anything, parentheses too): the state,
  // then ppid, pgrp, session, tty_nr, tpgid and the flags.
  const char* field = std::strrchr(stat, ')');
  if (field == nullptr || field[1] == '\0') return false;
  field += 2;
  const char state = *field;
  if (state == 'Z' || state == 'X' || state == 'x') return true;
  for (int skip = 0; skip < 6; ++skip) {
    field = std::strchr(field, ' ');
    if (field == nullptr) return false;
    ++field;
  }
  return (std::strtoul(field, nullptr, 10) & kThreadExitingFlag) != 0;
}

}  // namespace vqtest
