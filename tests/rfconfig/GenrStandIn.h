// The generator driver's stand-in (sim/vqgenr) in a test process, and a
// device session host with the 8257 LO module.
//
// The library loads "libvqgenr.so" by name; the test executable does not
// link it, so the host loads it by path first (it then stays loaded, and the
// library's load by name finds it by its SONAME) and reaches its control
// functions with dlsym.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/vqgenr/include/vqgenrsim.h"
#include "tests/rfconfig/ConfigHost.h"

namespace vqtest {

inline constexpr const char* kLoResource = "vqlo57";
inline constexpr const char* kLoPid8257 = "27457";

// One driver call: its log line and how many transceiver requests came before it.
struct DriverCall {
  std::string line;
  size_t requestsBefore;
  bool operator==(const DriverCall&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const DriverCall& call) {
  return out << "{" << call.line << " @" << call.requestsBefore << "}";
}

struct GenrStandIn {
  decltype(&vqgenrsim_reset) reset = nullptr;
  decltype(&vqgenrsim_failCall) failCall = nullptr;
  decltype(&vqgenrsim_callLogSize) callLogSize = nullptr;
  decltype(&vqgenrsim_callLogEntry) callLogEntry = nullptr;
  decltype(&vqgenrsim_clearCallLog) clearCallLog = nullptr;
  decltype(&vqgenrsim_openSessionCount) openSessionCount = nullptr;
  decltype(&vqgenrsim_setReal64) setReal64 = nullptr;
  decltype(&vqgenrsim_getReal64) getReal64 = nullptr;
  decltype(&vqgenrsim_getInt64) getInt64 = nullptr;
  decltype(&vqgenrsim_getText) getText = nullptr;
  decltype(&vqgenrsim_errorText) errorText = nullptr;
  decltype(&vqgenrsim_listStepCount) listStepCount = nullptr;
  decltype(&vqgenrsim_listStepValue) listStepValue = nullptr;
  decltype(&vqgenrsim_holdReads) holdReads = nullptr;
  decltype(&vqgenrsim_waitForHeldRead) waitForHeldRead = nullptr;

  bool ready() const { return listStepValue != nullptr && waitForHeldRead != nullptr; }

  std::vector<DriverCall> calls() const {
    std::vector<DriverCall> all;
    for (size_t i = 0; i < callLogSize(); ++i) {
      char line[1024] = {};
      size_t before = 0;
      EXPECT_EQ(callLogEntry(i, line, sizeof line, &before), 0);
      all.push_back({line, before});
    }
    return all;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    for (const DriverCall& call : calls()) all.push_back(call.line);
    return all;
  }

  static GenrStandIn load(const char* file = "libvqgenr.so") {
    GenrStandIn standIn;
    const std::string path = std::string(VQGENR_STANDIN_DIR) + "/" + file;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) return standIn;
    const auto bind = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
    };
    bind(standIn.reset, "vqgenrsim_reset");
    bind(standIn.failCall, "vqgenrsim_failCall");
    bind(standIn.callLogSize, "vqgenrsim_callLogSize");
    bind(standIn.callLogEntry, "vqgenrsim_callLogEntry");
    bind(standIn.clearCallLog, "vqgenrsim_clearCallLog");
    bind(standIn.openSessionCount, "vqgenrsim_openSessionCount");
    bind(standIn.setReal64, "vqgenrsim_setReal64");
    bind(standIn.getReal64, "vqgenrsim_getReal64");
    bind(standIn.getInt64, "vqgenrsim_getInt64");
    bind(standIn.getText, "vqgenrsim_getText");
    bind(standIn.errorText, "vqgenrsim_errorText");
    bind(standIn.listStepCount, "vqgenrsim_listStepCount");
    bind(standIn.listStepValue, "vqgenrsim_listStepValue");
    bind(standIn.holdReads, "vqgenrsim_holdReads");
    bind(standIn.waitForHeldRead, "vqgenrsim_waitForHeldRead");
    return standIn;
  }

  // The stand-in of this process, loaded on first use.
  static const GenrStandIn& present() {
    static const GenrStandIn standIn = load();
    EXPECT_TRUE(standIn.ready()) << dlerror();
    return standIn;
  }
};

// The options member that names the 8257 module.
inline std::string loOptionMember() {
  return std::string(", \"lo\": {\"resourceName\": \"") + kLoResource + "\", \"pid\": \"" + kLoPid8257 + "\"}";
}

// A device session host whose options name the 8257 LO module; the
// stand-in starts fresh for each test and every driver session it opened
// must be closed at the end.
class LO8257Host : public ConfigHost {
 protected:
  void SetUp() override {
    ConfigHost::SetUp();
    ASSERT_TRUE(driver.ready());
    driver.reset();
  }
  void TearDown() override {
    ConfigHost::TearDown();
    EXPECT_EQ(driver.openSessionCount(), 0u);
    driver.reset();
  }

  static std::string loMember() { return loOptionMember(); }
  // The context of a device session with the LO module; the driver's call
  // log and the request log start empty after it.
  void* loContext(const char* subsystem, uint32_t id) {
    void* interfacePointer = context(subsystem, id, false, loMember());
    EXPECT_EQ(lastCode, 0);
    driver.clearCallLog();
    vqsim_clearRequestLog();
    return interfacePointer;
  }
  template <class Open>
  void* loHandle(Open open, const char* subsystem, uint32_t id) {
    void* interfacePointer = loContext(subsystem, id);
    void* handle = nullptr;
    EXPECT_EQ(open(nullptr, interfacePointer, &handle), 0);
    return handle;
  }

  const GenrStandIn& driver = GenrStandIn::present();
};

}  // namespace vqtest
