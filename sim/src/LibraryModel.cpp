// The registry of the stand-in libraries: one ordered call log across all of
// them, scripted results of single calls, and entry points removed from what
// the library's loader finds (the platform port's symbol look-up).
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/src/CEntry.h"
#include "sim/src/SimControl.h"
#include "vqsim_lib.h"

namespace vqsim {

namespace {

using tEntry = std::pair<std::string, std::string>;  // library, function

// Names are kept once each (tRegistry::names), so that a log entry owns no memory.
struct tCall {
  // The pointers point into tRegistry::names. Entries of a std::set stay where they are, and names
  // is never cleared, so the pointers stay valid.
  const std::string* library;
  const std::string* function;
  uint64_t argument;
};

struct tScript {
  // Number of matching calls that pass through unchanged before result is applied once.
  uint32_t skip;
  int32_t result;
};

struct tRegistry {
  std::mutex mutex;
  std::vector<tCall> log;
  std::set<std::string> names;
  std::map<tEntry, tScript> scripts;
  // Searched linearly; vqsim_libRemoveEntry keeps duplicates out.
  std::vector<tEntry> removed;

  static tRegistry& instance() {
    static tRegistry* const registry = new tRegistry();  // never destroyed: late callers find it
    return *registry;
  }
};

int32_t copyName(const std::string& text, char* buffer, size_t capacity) {
  if (buffer == nullptr) {
    // With no buffer, a zero capacity succeeds with nothing written; any other capacity is
    // -EINVAL.
    return capacity == 0 ? 0 : -EINVAL;
  }
  // Room is needed for the terminator: a 6-character name needs capacity 7, and capacity 6 gives
  // -ENOBUFS.
  if (text.size() + 1 > capacity) {
    return -ENOBUFS;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

// "libvqqpxi.so.1" -> "vqqpxi", from the loaded object's path.
std::string libraryName(void* handle) {
  link_map* map = nullptr;
  if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
    return {};
  }
  std::string name = map->l_name;
  // A path with no slash gives npos, and npos + 1 is 0, so the whole name is kept.
  name = name.substr(name.find_last_of('/') + 1);
  if (name.rfind("lib", 0) == 0) name.erase(0, 3);
  return name.substr(0, name.find('.'));
}

}  // namespace

void resetLibraries() noexcept {
  tRegistry& registry = tRegistry::instance();
  std::lock_guard lock(registry.mutex);
  registry.log.clear();
  registry.scripts.clear();
  registry.removed.clear();
}

// The simulated platform's symbol look-up: as dlsym, except for entry points
// a test removed.
void* lookUpSymbol(void* handle, const char* name) {
  try {
    // An unknown handle gives an empty library name, which matches only entries removed under an
    // empty name.
    if (name != nullptr && vqsim_libEntryRemoved(libraryName(handle).c_str(), name) == 1) {
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;  // the loader's caller sees a missing entry point, not an exception
  }
  return ::dlsym(handle, name);
}

}  // namespace vqsim

using vqsim::tRegistry;

extern "C" {

size_t vqsim_libCallLogSize(void) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    tRegistry& registry = tRegistry::instance();
    std::lock_guard lock(registry.mutex);
    return registry.log.size();
  });
}

// Returns -ERANGE past the end. The library name is copied before the function name, so a
// too-small function buffer still leaves the library filled; argument is written only when both
// names fit.
int32_t vqsim_libCallLogEntry(size_t index, char* library, size_t libraryCapacity, char* function,
                              size_t functionCapacity, uint64_t* argument) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    tRegistry& registry = tRegistry::instance();
    std::lock_guard lock(registry.mutex);
    if (index >= registry.log.size()) {
      return -ERANGE;
    }
    const vqsim::tCall& call = registry.log[index];
    int32_t result = vqsim::copyName(*call.library, library, libraryCapacity);
    if (result == 0) result = vqsim::copyName(*call.function, function, functionCapacity);
    if (result == 0 && argument != nullptr) *argument = call.argument;
    return result;
  });
}

int32_t vqsim_libClearCallLog(void) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    tRegistry& registry = tRegistry::instance();
    std::lock_guard lock(registry.mutex);
    registry.log.clear();
    return 0;
  });
}

int32_t vqsim_libScriptResult(const char* library, const char* function, uint32_t skip, int32_t result) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (library == nullptr || function == nullptr) {
      return -EINVAL;
    }
    tRegistry& registry = tRegistry::instance();
    std::lock_guard lock(registry.mutex);
    // Replaces any earlier script for the same library and function, resetting its skip count.
    registry.scripts[{library, function}] = {skip, result};
    return 0;
  });
}

int32_t vqsim_libRemoveEntry(const char* library, const char* function) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (library == nullptr || function == nullptr) {
      return -EINVAL;
    }
    tRegistry& registry = tRegistry::instance();
    std::lock_guard lock(registry.mutex);
    const vqsim::tEntry entry{library, function};
    if (std::find(registry.removed.begin(), registry.removed.end(), entry) == registry.removed.end()) {
      registry.removed.push_back(entry);
    }
    return 0;
  });
}

int32_t vqsim_libEntryRemoved(const char* library, const char* function) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (library == nullptr || function == nullptr) {
      return 0;
    }
    tRegistry& registry = tRegistry::instance();
    std::lock_guard lock(registry.mutex);
    const vqsim::tEntry entry{library, function};
    return std::find(registry.removed.begin(), registry.removed.end(), entry) != registry.removed.end() ? 1 : 0;
  });
}

int32_t vqsim_libEnter(const char* library, const char* function, uint64_t argument, int32_t* result) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (library == nullptr || function == nullptr) {
      // Calls with a missing name are neither logged nor scripted.
      return 0;
    }
    tRegistry& registry = tRegistry::instance();
    std::lock_guard lock(registry.mutex);
    // Each name is stored once, and the log holds pointers to the stored copies.
    const std::string* libraryName = &*registry.names.insert(library).first;
    const std::string* functionName = &*registry.names.insert(function).first;
    registry.log.push_back({libraryName, functionName, argument});
    const auto script = registry.scripts.find({library, function});
    if (script == registry.scripts.end()) {
      return 0;
    }
    // With skip=2, the first two matching calls are logged and return 0; the third returns 1 with
    // the scripted result, and the script is erased, so the fourth returns 0 again.
    if (script->second.skip > 0) {
      --script->second.skip;
      return 0;
    }
    if (result != nullptr) *result = script->second.result;
    registry.scripts.erase(script);
    return 1;
  });
}

}  // extern "C"
