// Libraries the library loads by name that a test makes fail to load (the
// simulated platform port's loader), and the stand-ins' own resets, which
// vqsim_reset() runs.
#include "sim/src/LoadFaults.h"

#include "sim/src/CEntry.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "vqsim_lib.h"

namespace vqsim {

namespace {

struct tLoader {
  std::mutex mutex;
  std::set<std::string> failing;  // file names
  std::vector<void (*)(void)> resets;

  static tLoader& instance() {
    // Heap-allocated once so that calls made during process exit still find it.
    static tLoader* const loader = new tLoader();  // never destroyed: late callers find it
    return *loader;
  }
};

// The loader's text of this thread's last simulated failure, handed out once
// as dlerror does.
thread_local std::string gLoadError;
// Set by a simulated failure and cleared by the next loadError or by a real dlopen, so loadError
// knows whose text to give.
thread_local bool gLoadFailed = false;

// Everything after the last slash; with no slash find_last_of gives npos, which plus one is 0, so
// the whole text stays. Example: "/opt/lib/libx.so" gives "libx.so".
std::string fileNameOf(const char* path) {
  const std::string text(path);
  return text.substr(text.find_last_of('/') + 1);
}

}  // namespace

// Failing names are matched on the file name alone, so any directory in the path makes no
// difference; a null path skips the check and goes straight to dlopen.
void* loadLibrary(const char* path, int flags) {
  if (path != nullptr) {
    try {
      const std::string name = fileNameOf(path);
      tLoader& loader = tLoader::instance();
      std::unique_lock lock(loader.mutex);
      if (loader.failing.count(name) != 0) {
        // The lock is released before building the error text, which needs no shared state.
        lock.unlock();
        gLoadError = name + ": cannot open shared object file: No such file or directory";
        gLoadFailed = true;
        return nullptr;
      }
    } catch (const std::bad_alloc&) {
      // An empty text makes loadError report running out of memory.
      gLoadError.clear();
      gLoadFailed = true;
      return nullptr;
    }
  }
  // Cleared so that a loadError after a real dlopen defers to dlerror rather than an older
  // simulated failure.
  gLoadFailed = false;
  return ::dlopen(path, flags);
}

// A simulated failure's text is handed out once; the second call falls through to dlerror.
const char* loadError() {
  if (gLoadFailed) {
    gLoadFailed = false;
    return gLoadError.empty() ? "out of memory" : gLoadError.c_str();
  }
  return ::dlerror();
}

// Only the failing names are cleared; the registered resets stay.
void resetLoadFaults() noexcept {
  tLoader& loader = tLoader::instance();
  std::lock_guard lock(loader.mutex);
  loader.failing.clear();
}

// The list is copied under the lock and the resets run after it is released, so a reset may call
// back into these entries without waiting on the mutex; when the copy fails, none run.
void runStandInResets() noexcept {
  std::vector<void (*)(void)> resets;
  {
    tLoader& loader = tLoader::instance();
    std::lock_guard lock(loader.mutex);
    try {
      resets = loader.resets;
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  for (void (*reset)(void) : resets) {
    reset();
  }
}

}  // namespace vqsim

using vqsim::tLoader;

extern "C" {

int32_t vqsim_libFailLoad(const char* fileName, int32_t fail) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // A slash is refused because loadLibrary compares file names only, so a name with a directory
    // could never match.
    if (fileName == nullptr || *fileName == '\0' || std::string(fileName).find('/') != std::string::npos) {
      return -EINVAL;
    }
    try {
      tLoader& loader = tLoader::instance();
      std::lock_guard lock(loader.mutex);
      // Inserting an existing name or erasing an absent one changes nothing and still returns 0.
      if (fail != 0) {
        loader.failing.insert(fileName);
      } else {
        loader.failing.erase(fileName);
      }
      return 0;
    } catch (const std::bad_alloc&) {
      return -ENOMEM;
    }
  });
}

int32_t vqsim_libOnReset(void (*reset)(void)) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (reset == nullptr) {
      return -EINVAL;
    }
    try {
      tLoader& loader = tLoader::instance();
      std::lock_guard lock(loader.mutex);
      // The same function registered twice runs once per reset.
      if (std::find(loader.resets.begin(), loader.resets.end(), reset) == loader.resets.end()) {
        loader.resets.push_back(reset);
      }
      return 0;
    } catch (const std::bad_alloc&) {
      return -ENOMEM;
    }
  });
}

}  // extern "C"
