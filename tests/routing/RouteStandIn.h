// The route library's stand-in (sim/vqroco) in a test process.
//
// The HAL loads "libvqrocoapi.so.1" by name; the test executable does not
// have the stand-in on its run path, so a process finds it only when it
// loads it first. RouteStandIn loads it by path (it then stays loaded for
// the life of the process, and the HAL's load by name finds it by its
// SONAME) and reaches its control functions. Tests that need the library
// absent, or another variant, run in a fresh child process.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "sim/vqroco/include/vqrocosim.h"

namespace vqtest {

struct RouteStandIn {
  void* handle = nullptr;
  decltype(&vqrocosim_reset) reset = nullptr;
  decltype(&vqrocosim_addDevice) addDevice = nullptr;
  decltype(&vqrocosim_failCall) failCall = nullptr;
  decltype(&vqrocosim_answerNullText) answerNullText = nullptr;
  decltype(&vqrocosim_callLogSize) callLogSize = nullptr;
  decltype(&vqrocosim_callLogEntry) callLogEntry = nullptr;
  decltype(&vqrocosim_clearCallLog) clearCallLog = nullptr;
  decltype(&vqrocosim_openObjectCount) openObjectCount = nullptr;
  decltype(&vqrocosim_routeCount) routeCount = nullptr;

  bool ready() const { return routeCount != nullptr; }

  // The call log, one line per call.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    for (size_t i = 0; i < callLogSize(); ++i) {
      char line[1024] = {};
      EXPECT_EQ(callLogEntry(i, line, sizeof line), 0);
      lines.emplace_back(line);
    }
    return lines;
  }
  // The log since the last call of takeCalls (or reset), which it clears.
  std::vector<std::string> takeCalls() const {
    std::vector<std::string> lines = calls();
    clearCallLog();
    return lines;
  }

  // Loads the stand-in (once per process) from file in its build folder.
  static RouteStandIn load(const std::string& file = "libvqrocoapi.so.1") {
    RouteStandIn standIn;
    const std::string path = std::string(VQROCO_STANDIN_DIR) + "/" + file;
    standIn.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (standIn.handle == nullptr) return standIn;
    const auto bind = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(standIn.handle, name));
    };
    bind(standIn.reset, "vqrocosim_reset");
    bind(standIn.addDevice, "vqrocosim_addDevice");
    bind(standIn.failCall, "vqrocosim_failCall");
    bind(standIn.answerNullText, "vqrocosim_answerNullText");
    bind(standIn.callLogSize, "vqrocosim_callLogSize");
    bind(standIn.callLogEntry, "vqrocosim_callLogEntry");
    bind(standIn.clearCallLog, "vqrocosim_clearCallLog");
    bind(standIn.openObjectCount, "vqrocosim_openObjectCount");
    bind(standIn.routeCount, "vqrocosim_routeCount");
    return standIn;
  }

  // The stand-in of this process, loaded on first use and reset.
  static const RouteStandIn& present() {
    static const RouteStandIn standIn = load();
    EXPECT_TRUE(standIn.ready()) << dlerror();
    if (standIn.ready()) standIn.reset();
    return standIn;
  }
};

// Whether "libvqrocoapi.so.1" can be loaded by name from this process as it is.
inline bool routeLibraryReachable() {
  void* handle = dlopen("libvqrocoapi.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) handle = dlopen("libvqrocoapi.so.1", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

}  // namespace vqtest
