// The PXI query library's stand-in (sim/vqqpxi) in a test process.
//
// The HAL loads "libvqqpxi.so.1" by name; the test executable does not have
// the stand-in on its run path, so a process finds it only when it loads it
// first. PxiStandIn loads it by path (it then stays loaded for the life of
// the process, and the HAL's load by name finds it by its SONAME) and
// reaches its control functions. Tests that need the library absent run in
// a fresh child process.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "sim/vqqpxi/include/vqqpxisim.h"

namespace vqtest {

// The folder the stand-in is built in.
inline std::string pxiStandInDirectory() {
#ifdef VQQPXI_STANDIN_DIR
  return VQQPXI_STANDIN_DIR;
#else
  // The build tree's layout: <build>/tests/fpga/<test> and <build>/sim/vqqpxi.
  char self[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
  path = path.substr(0, path.rfind('/'));
  return path + "/../../sim/vqqpxi";
#endif
}

struct PxiStandIn {
  void* handle = nullptr;
  decltype(&vqqpxisim_reset) reset = nullptr;
  decltype(&vqqpxisim_placeDevice) placeDevice = nullptr;
  decltype(&vqqpxisim_invalidateSessions) invalidateSessions = nullptr;
  decltype(&vqqpxisim_failCall) failCall = nullptr;
  decltype(&vqqpxisim_callLogSize) callLogSize = nullptr;
  decltype(&vqqpxisim_callLogEntry) callLogEntry = nullptr;
  decltype(&vqqpxisim_clearCallLog) clearCallLog = nullptr;
  decltype(&vqqpxisim_openHandleCount) openHandleCount = nullptr;

  bool ready() const { return openHandleCount != nullptr; }

  struct Call {
    std::string name;
    uint64_t handle;
  };
  std::vector<Call> calls() const {
    std::vector<Call> all;
    for (size_t i = 0; i < callLogSize(); ++i) {
      char name[64] = {};
      uint64_t argument = 0;
      EXPECT_EQ(callLogEntry(i, name, sizeof name, &argument), 0);
      all.push_back({name, argument});
    }
    return all;
  }
  // The calls of one entry point, by their handle arguments.
  std::vector<uint64_t> callsOf(const std::string& name) const {
    std::vector<uint64_t> handles;
    for (const Call& call : calls()) {
      if (call.name == name) handles.push_back(call.handle);
    }
    return handles;
  }

  // Loads the stand-in (once per process) from file in the stand-in folder.
  static PxiStandIn load(const std::string& file = "libvqqpxi.so.1") {
    PxiStandIn standIn;
    const std::string path = pxiStandInDirectory() + "/" + file;
    standIn.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (standIn.handle == nullptr) return standIn;
    const auto bind = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(standIn.handle, name));
    };
    bind(standIn.reset, "vqqpxisim_reset");
    bind(standIn.placeDevice, "vqqpxisim_placeDevice");
    bind(standIn.invalidateSessions, "vqqpxisim_invalidateSessions");
    bind(standIn.failCall, "vqqpxisim_failCall");
    bind(standIn.callLogSize, "vqqpxisim_callLogSize");
    bind(standIn.callLogEntry, "vqqpxisim_callLogEntry");
    bind(standIn.clearCallLog, "vqqpxisim_clearCallLog");
    bind(standIn.openHandleCount, "vqqpxisim_openHandleCount");
    return standIn;
  }

  // The stand-in of this process, loaded on first use and reset.
  static const PxiStandIn& present() {
    static const PxiStandIn standIn = load();
    if (standIn.ready()) standIn.reset();
    return standIn;
  }
};

// Whether "libvqqpxi.so.1" can be loaded by name from this process as it is.
inline bool pxiLibraryReachable() {
  void* handle = dlopen("libvqqpxi.so.1", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

}  // namespace vqtest
