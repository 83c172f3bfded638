// What the plug-in tests share: the library opened once with dlopen (the
// simulated platform is linked into the executable, so it is there first),
// entry points looked up by name, a host-side status record, and a fixture
// that starts every test on a fresh simulated driver and reports the misuse
// it recorded.
#pragma once
#include <cjson/cJSON.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/HalLibraryPath.h"
#include "tests/sim/SimFixture.h"
#include "tests/support/HostStatus.h"
#include "vq8217hal_status.h"
#include "vqsim.h"

namespace plugintest {

// The library, opened once for the whole executable and kept open.
inline void* library() {
  static void* const handle = dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_LOCAL);
  return handle;
}

// An entry point by name, typed like its declaration; null when missing.
template <class Function>
Function* entry(const char* name) {
  void* handle = library();
  return handle != nullptr ? reinterpret_cast<Function*>(dlsym(handle, name)) : nullptr;
}

using vqtest::HostStatus;

// One logged driver request.
struct Request {
  uint32_t code = 0;
  std::vector<uint8_t> input;
};

inline std::vector<Request> requestLog() {
  std::vector<Request> log(vqsim_requestLogSize());
  for (size_t i = 0; i < log.size(); ++i) {
    size_t size = 0;
    EXPECT_EQ(vqsim_requestLogEntry(i, &log[i].code, nullptr, 0, &size, nullptr), 0);
    log[i].input.resize(size);
    EXPECT_EQ(vqsim_requestLogEntry(i, nullptr, log[i].input.data(), size, nullptr, nullptr), 0);
  }
  return log;
}

inline std::vector<Request> requestsWithCode(uint32_t code) {
  std::vector<Request> found;
  for (Request& request : requestLog()) {
    if (request.code == code) {
      found.push_back(std::move(request));
    }
  }
  return found;
}

template <class T>
T fieldAt(const std::vector<uint8_t>& block, size_t offset) {
  T value{};
  if (offset + sizeof value <= block.size()) {
    std::memcpy(&value, block.data() + offset, sizeof value);
  }
  return value;
}

// A fresh simulated driver per test, with the library loaded once.
class SimulatedDriver : public vqtest::SimFixture {
 protected:
  static void SetUpTestSuite() { ASSERT_NE(library(), nullptr) << dlerror(); }
};

}  // namespace plugintest
