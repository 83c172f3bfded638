#include "sim/src/SimRoots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vqsim {

namespace {

namespace fs = std::filesystem;

// Who owns a root: the process id, its start time in clock ticks after boot
// (so that a reused process id is not taken for the owner) and its PID
// namespace (process ids of another namespace say nothing here).
struct tOwner {
  long pid = 0;
  unsigned long long startTicks = 0;
  std::string pidNamespace;
};

// Field 22 of /proc/<pid>/stat; false when there is no such process.
bool processStart(long pid, unsigned long long& ticks) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!in || !std::getline(in, text)) {
    return false;
  }
  // The command name (field 2) is in parentheses and may hold anything.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) {
    return false;
  }
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int index = 3; index < 22; ++index) {
    if (!(fields >> field)) {
      return false;
    }
  }
  return static_cast<bool>(fields >> ticks);
}

std::string ownPidNamespace() {
  char target[256];
  const ssize_t length = ::readlink("/proc/self/ns/pid", target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

bool readOwner(const fs::path& root, tOwner& owner) {
  std::ifstream in(root / kRootOwnerFile);
  return static_cast<bool>(in >> owner.pid >> owner.startTicks >> owner.pidNamespace) && owner.pid > 0;
}

bool ownerGone(const tOwner& owner, const std::string& pidNamespace) {
  if (owner.pidNamespace != pidNamespace) {
    return false;
  }
  unsigned long long ticks = 0;
  return !processStart(owner.pid, ticks) || ticks != owner.startTicks;
}

}  // namespace

bool recordRootOwner(const std::string& root) {
  tOwner owner{static_cast<long>(getpid()), 0, ownPidNamespace()};
  if (owner.pidNamespace.empty() || !processStart(owner.pid, owner.startTicks)) {
    return false;
  }
  // Written whole under another name first: a reader finds all of it or none.
  const fs::path path = fs::path(root) / kRootOwnerFile;
  const fs::path temporary = fs::path(root) / (std::string(kRootOwnerFile) + ".tmp");
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << owner.pid << ' ' << owner.startTicks << ' ' << owner.pidNamespace << '\n';
    if (!out.flush()) {
      return false;
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  return !error;
}

void removeAbandonedRoots(const std::string& ownRoot) noexcept {
  try {
    const fs::path own(ownRoot);
    const std::string pidNamespace = ownPidNamespace();
    if (pidNamespace.empty()) {
      return;
    }
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(own.parent_path(), error)) {
      const fs::path root = entry.path();
      struct stat info {};
      if (root == own || root.filename().string().rfind("vqsim.", 0) != 0 || ::lstat(root.c_str(), &info) != 0 ||
          !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        continue;
      }
      tOwner owner;
      if (readOwner(root, owner) && ownerGone(owner, pidNamespace)) {
        std::error_code ignored;
        fs::remove_all(root, ignored);
      }
    }
  } catch (...) {
    // Tidying up is never worth failing the start for.
  }
}

}  // namespace vqsim
