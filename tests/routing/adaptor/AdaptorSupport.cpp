#include "tests/routing/adaptor/AdaptorSupport.h"

#include <dirent.h>

#include <fstream>

namespace vqtest {

size_t threadsNamed(const char* name) {
  size_t count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  closedir(tasks);
  return count;
}

}  // namespace vqtest
