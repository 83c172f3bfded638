// The process's standard streams, for tests of code that must leave a
// host's stdin, stdout and stderr alone.
#pragma once
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

namespace vqtest {

// The process's standard streams: the FILEs stdin, stdout and stderr on
// descriptors 0, 1 and 2, each descriptor still naming the file it named at
// the start. Descriptors closed at the start (a host run without one) are
// opened on /dev/null first, so that a later close is seen.
class StandardStreams {
 public:
  StandardStreams() {
    for (int k = 0; k < 3; ++k) {
      if (::fcntl(k, F_GETFD) == -1) {
        const int fd = ::open("/dev/null", k == 0 ? O_RDONLY : O_WRONLY);
        if (fd != k && fd != -1) ::close(fd);
      }
      struct stat info {};
      if (::fstat(k, &info) == 0) identity_[k] = {info.st_dev, info.st_ino};
      saved_[k] = ::fcntl(k, F_DUPFD_CLOEXEC, 10);
    }
  }
  ~StandardStreams() {
    for (const int fd : saved_) {
      if (fd != -1) ::close(fd);
    }
  }

  // What is no longer as it was ("" when all is); writes one character to
  // stdout and to stderr. stdin is read-only as ctest and most hosts give it
  // (/dev/null or a terminal opened for reading): its descriptor gets a
  // zero-length write only when it is open for writing, which tells that
  // without putting anything on a terminal.
  std::string check() {
    std::string wrong;
    FILE* const files[3] = {stdin, stdout, stderr};
    const char* const names[3] = {"stdin", "stdout", "stderr"};
    for (int k = 0; k < 3; ++k) {
      const std::string name = names[k];
      if (::fileno(files[k]) != k) wrong += name + " is closed (fileno " + std::to_string(::fileno(files[k])) + "); ";
      const int flags = ::fcntl(k, F_GETFL);
      struct stat info {};
      if (flags == -1 || ::fstat(k, &info) != 0) {
        wrong += "descriptor " + std::to_string(k) + " is closed; ";
        continue;
      }
      if (std::make_pair(info.st_dev, info.st_ino) != identity_[k]) {
        wrong += "descriptor " + std::to_string(k) + " names another file; ";
      }
      if (k == 0) {
        if (!__freadable(stdin)) wrong += "stdin cannot be read; ";
        if ((flags & O_ACCMODE) != O_RDONLY && ::write(0, "", 0) != 0) wrong += "descriptor 0 cannot be written; ";
      } else if (std::fputc('.', files[k]) == EOF || std::fflush(files[k]) != 0) {
        wrong += name + " cannot be written; ";
      }
    }
    return wrong;
  }

  // Puts back what check() found changed, so that the test's own report
  // reaches the host.
  void restore() {
    FILE* const files[3] = {stdin, stdout, stderr};
    for (int k = 0; k < 3; ++k) {
      if (saved_[k] == -1) continue;
      const std::string path = "/proc/self/fd/" + std::to_string(saved_[k]);
      if (::fileno(files[k]) != k) {
        // Closed by fclose: opened again on the same FILE, at the lowest
        // free descriptor, which is k.
        ::close(k);
        (void)std::freopen(path.c_str(), k == 0 ? "r" : "a", files[k]);
        if (k == 2) std::setvbuf(stderr, nullptr, _IONBF, 0);
      }
      if (::fileno(files[k]) != k || ::fcntl(k, F_GETFD) == -1) ::dup2(saved_[k], k);
    }
  }

 private:
  std::pair<dev_t, ino_t> identity_[3] = {};
  int saved_[3] = {-1, -1, -1};
};

}  // namespace vqtest
