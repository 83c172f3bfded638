// What the self-calibration tests share: a device session whose options
// select a calibration library, its context 24 as a selfcal_ handle, and the
// calls that the calibration stand-ins recorded.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "status/errors/Exception.h"
#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/support/ContextOwner.h"
#include "tests/sim/SimFixture.h"
#include "vq8217hal_selfcal.h"
#include "vqsim.h"
#include "vqsim_lib.h"
#include "vqsim_selfcal.h"

namespace vqtest {

inline constexpr const char* kGroupBPid = "27542";  // 0x6B96
inline constexpr const char* k8237Pid = "27559";    // 0x6BA7
inline constexpr const char* kGroupB = "vqtrxgroupbselfcal";

// How long a test waits for a call on another thread to get where it must
// (into the calibration library, back with its answer), in milliseconds:
// some thousand times what that takes on a loaded machine of two cores under
// ThreadSanitizer, so that only a call that never gets there misses it.
inline constexpr int32_t kCallWaitMs = 30000;

// Loads the calibration stand-ins by path (once): the library then finds
// them by file name.
inline void preloadStandIns() {
  static const bool loaded = [] {
    for (const char* name : {"vqtrxgroupbselfcal.so", "vqTRXGroupBSelfCal.dll", "libvqtrx8237cal.so"}) {
      const std::string path = std::string(VQ_SELFCAL_STANDINS) + "/" + name;
      EXPECT_NE(dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    }
    return true;
  }();
  (void)loaded;
}

class SelfCalFixture : public SimFixture {
 protected:
  void SetUp() override {
    preloadStandIns();
    SimFixture::SetUp();
  }
  void TearDown() override {
    // Nothing may stay blocked in a stand-in: the queue drains at exit.
    vqsim_reset();
    SimFixture::TearDown();
  }

  std::string options(const std::string& extra = "", const char* pid = kGroupBPid) const {
    return "{\"resourceName\": " + jsonText(resourceName) + ", \"deviceInterfacePath\": " + jsonText(devicePath) +
           ", \"sessionUID\": \"uid-1\", \"bitfileName\": \"B.lvbitx\", \"pid\": \"" + pid + "\"" + extra + "}";
  }

  std::unique_ptr<vq8217hal::DeviceSession> openDevice(const std::string& text) {
    return std::make_unique<vq8217hal::AcqDeviceSession>(vq8217hal::makeSubsystemInstance(1, 0), text.c_str());
  }

  // What the device sessions of these tests hand out, as device_getContext
  // records it for the family's open. Never closed, as a device session that
  // a host never closed: a late exit handler may still call on its objects.
  static ContextOwner& contextOwner() {
    static ContextOwner& owner = *new ContextOwner;
    return owner;
  }

  // The code that building context 24 failed with, or 0.
  static int32_t contextOf(vq8217hal::DeviceSession& device, void** object) {
    try {
      *object = device.getContext(24, 0);
      contextOwner().handAs(vq8217hal::contextFamily(24), *object);
      return 0;
    } catch (const vqerr::ExceptionBase& error) {
      return error.status.code;
    }
  }

  void* openHandle(vq8217hal::DeviceSession& device) {
    void* object = nullptr;
    EXPECT_EQ(contextOf(device, &object), 0);
    void* handle = nullptr;
    EXPECT_EQ(selfcal_open(nullptr, object, &handle), 0);
    return handle;
  }

  static std::vector<vqsim_SelfCalCall> calls(const char* function = nullptr) {
    std::vector<vqsim_SelfCalCall> all;
    for (size_t i = 0; i < vqsim_selfcalCallCount(); ++i) {
      vqsim_SelfCalCall call{};
      EXPECT_EQ(vqsim_selfcalCall(i, &call), 0);
      if (function == nullptr || std::string(call.function) == function) all.push_back(call);
    }
    return all;
  }

  // The first handle argument of each logged call of that function, in order.
  static std::vector<uint64_t> libArguments(const char* function) {
    std::vector<uint64_t> arguments;
    for (size_t i = 0; i < vqsim_libCallLogSize(); ++i) {
      char name[128];
      uint64_t argument = 0;
      EXPECT_EQ(vqsim_libCallLogEntry(i, nullptr, 0, name, sizeof name, &argument), 0);
      if (std::string(name) == function) arguments.push_back(argument);
    }
    return arguments;
  }

  static size_t libCalls(const char* function) {
    size_t count = 0;
    for (size_t i = 0; i < vqsim_libCallLogSize(); ++i) {
      char library[64];
      char name[128];
      EXPECT_EQ(vqsim_libCallLogEntry(i, library, sizeof library, name, sizeof name, nullptr), 0);
      if (std::string(name) == function) ++count;
    }
    return count;
  }
};

}  // namespace vqtest
