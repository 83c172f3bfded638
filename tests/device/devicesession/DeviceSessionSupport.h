// What the device-session tests share: JSON quoting of paths and a simulator
// fixture that also resets the FPGA interface library stand-in and checks
// that every FPGA session a test opened was closed again.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/SimFixture.h"
#include "vqfpgasim.h"

namespace vqtest {

// A JSON string of the text (device paths hold backslashes).
inline std::string jsonText(const std::string& text) {
  std::string json = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') {
      json += '\\';
    }
    json += c;
  }
  return json + "\"";
}

class FpgaSimFixture : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    ASSERT_EQ(vqfpgasim_reset(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(vqfpgasim_openSessionCount(), 0u);
    vqfpgasim_reset();
    SimFixture::TearDown();
  }
};

// The test bitfile of the simulated FPGA.
inline constexpr const char* kBitfile = VQ_SOURCE_DIR "/sim/bitfiles/vqsim_test.lvbitx";

}  // namespace vqtest
