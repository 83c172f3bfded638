// Shared fixture of the tests that run over the simulated platform: a fresh
// simulator per test, the default device's file, and a check that the
// simulated driver saw no failure.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "status/vqapal/tStatus.h"
#include "vqsim.h"

namespace vqtest {

class SimFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vqsim_reset(), 0);
    char name[64];
    char path[512];
    ASSERT_EQ(vqsim_defaultDevice(name, sizeof name, path, sizeof path), 0);
    resourceName = name;
    devicePath = path;
  }

  void TearDown() override {
    for (size_t i = 0; i < vqsim_failureCount(); ++i) {
      char text[512];
      ASSERT_EQ(vqsim_failureText(i, text, sizeof text), 0);
      ADD_FAILURE() << "simulated driver: " << text;
    }
  }

  // The failures the simulated driver recorded, consumed (the test expected them).
  std::string takeFailures() {
    std::string all;
    for (size_t i = 0; i < vqsim_failureCount(); ++i) {
      char text[512];
      EXPECT_EQ(vqsim_failureText(i, text, sizeof text), 0);
      all += text;
      all += '\n';
    }
    vqsim_clearFailures();
    return all;
  }

  std::string resourceName;
  std::string devicePath;
};

// The component text as the status record keeps it (cut to its field).
inline std::string storedComponent(const char* component) {
  return std::string(component).substr(0, nVQAPALS100::tStatus::kComponentSize - 1);
}

// The transceiver's interface name and a request of it with 8-byte blocks.
inline constexpr const char* kTransceiver = "vq8217k_vq8217k";
inline constexpr uint32_t kModuleRev = 0x00204201;  // 8 in, 8 out

}  // namespace vqtest
