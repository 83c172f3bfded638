// What the generation tests over the simulated device share: a generation
// device session ("ao/0") with the test bitfile, its generation context as a
// wgen_ handle, and what the simulated sequencer played.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/sim/SimFixture.h"
#include "tests/support/HostStatus.h"
#include "vq8217hal_device.h"
#include "vq8217hal_wgen.h"
#include "vqsim.h"
#include "vqsim_gen.h"

namespace vqtest {

inline constexpr int32_t kInvalidParameter = -52005;

class GenerationFixture : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    ASSERT_EQ(vqsim_genDeclareDownloadFifo(), 0);
  }
  void TearDown() override {
    closeDevice();
    SimFixture::TearDown();
  }

  std::string options() const {
    return "{\"resourceName\": " + jsonText(resourceName) + ", \"deviceInterfacePath\": " + jsonText(devicePath) +
           ", \"sessionUID\": \"gen\", \"bitfilePath\": " + jsonText(VQ_SOURCE_DIR "/sim/bitfiles/vqsim_test.lvbitx") +
           "}";
  }

  // Opens the generation side and its generation context as a wgen_ handle.
  void openGeneration() {
    ASSERT_EQ(device_open(options().c_str(), "ao/0", &device), 0);
    void* context = nullptr;
    ASSERT_EQ(device_getContext(device, DEVICE_CONTEXT_WGEN, 0, &context), 0);
    ASSERT_NE(context, nullptr);
    HostStatus status;
    wgen_open(nullptr, context, &wgen, &status);
    ASSERT_EQ(status.code(), 0) << status.text();
    vqsim_clearRequestLog();
  }

  void closeDevice() {
    if (wgen != nullptr) {
      wgen_close(wgen, nullptr);
      wgen = nullptr;
    }
    if (device != nullptr) {
      device_close(device);
      device = nullptr;
    }
  }

  // Runs a wgen_ call with a fresh status and returns its code.
  template <class Call>
  int32_t call(Call&& call) {
    HostStatus status;
    call(&status);
    lastText = status.text();
    return status.code();
  }

  vqsim_GenState state() const {
    vqsim_GenState state{};
    EXPECT_EQ(vqsim_genState(resourceName.c_str(), &state), 0);
    return state;
  }

  std::vector<int16_t> played() const {
    const vqsim_GenState now = state();
    std::vector<int16_t> iq(now.played * 2);
    size_t copied = 0;
    EXPECT_EQ(vqsim_genPlayedSamples(resourceName.c_str(), 0, iq.data(), now.played, &copied), 0);
    EXPECT_EQ(copied, now.played);
    return iq;
  }

  std::vector<std::pair<uint32_t, uint64_t>> markers() const {
    std::vector<std::pair<uint32_t, uint64_t>> all;
    for (uint64_t i = 0; i < state().markers; ++i) {
      uint32_t marker = 0;
      uint64_t position = 0;
      EXPECT_EQ(vqsim_genMarker(resourceName.c_str(), i, &marker, &position), 0);
      all.emplace_back(marker, position);
    }
    return all;
  }

  // Writes a waveform of int16 I/Q pairs.
  int32_t writeI16(const char* name, const std::vector<int16_t>& iq) {
    return call([&](vq8217hal_Status* s) {
      wgen_writeArbWaveformComplexI16(wgen, name, static_cast<int32_t>(iq.size() / 2), iq.data(), 1000, s);
    });
  }

  // Writes and initiates the script, then polls until done.
  int32_t runScript(const std::string& script) {
    int32_t code = call([&](vq8217hal_Status* s) { wgen_writeScript(wgen, script.c_str(), s); });
    if (code == 0) code = call([&](vq8217hal_Status* s) { wgen_initiate(wgen, s); });
    return code;
  }

  void* device = nullptr;
  void* wgen = nullptr;
  std::string lastText;
};

// A ramp of n samples: I = base + k, Q = -(base + k).
inline std::vector<int16_t> ramp(size_t n, int16_t base) {
  std::vector<int16_t> iq;
  for (size_t k = 0; k < n; ++k) {
    iq.push_back(static_cast<int16_t>(base + static_cast<int16_t>(k)));
    iq.push_back(static_cast<int16_t>(-(base + static_cast<int16_t>(k))));
  }
  return iq;
}

inline std::vector<int16_t> concat(std::initializer_list<std::vector<int16_t>> parts) {
  std::vector<int16_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace vqtest
