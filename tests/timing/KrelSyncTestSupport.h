// What the synchronization tests share: a device session with a bitfile (so
// that the kernel's synchronization interface is checked), its context 19 as
// a krelsync_ handle, and the code and elaboration of a status exception.
#pragma once
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "status/errors/HandleConverters.h"
#include "tests/timing/TimingTestSupport.h"
#include "timing/KrelSyncHALImpl/KrelSyncSession.h"
#include "vq8217hal_krelsync.h"
#include "vqsim_krelsync.h"

namespace vqtest {

inline constexpr uint32_t kKrelSubSession = 0x204C08;
inline constexpr uint32_t kKrelConfigure = 0x204C00;
inline constexpr uint32_t kKrelTriggerSync = 0x204C01;
inline constexpr uint32_t kKrelEnable = 0x204C02;
inline constexpr uint32_t kKrelDisable = 0x204C03;
inline constexpr uint32_t kKrelPulse = 0x204C04;
inline constexpr uint32_t kKrelFine = 0x204C05;
inline constexpr uint32_t kKrelCoarse = 0x204C06;
inline constexpr uint32_t kKrelMedium = 0x204C07;
inline constexpr uint32_t kKrelParameters = 0x204C09;
inline constexpr uint32_t kKrelKind = 0x204C0A;
inline constexpr uint32_t kKrelSampleCount = 0x204C0B;
inline constexpr uint32_t kKrelSamples = 0x204C0C;
inline constexpr uint32_t kKrelStretcher = 0x204C0D;
inline constexpr uint32_t kKrelCalibration = 0x204C0E;
inline constexpr int32_t kSoftwareFaultCode = -52003;
inline constexpr int32_t kAnalysisSoftwareFault = -1074097800;

template <class Fn>
int32_t syncCodeOf(Fn&& fn, std::string* text = nullptr) {
  try {
    fn();
  } catch (const vqerr::ExceptionBase& error) {
    if (text != nullptr) *text = error.status.json != nullptr ? error.status.json : "";
    return error.status.code;
  }
  return 0;
}

class KrelSyncFixture : public TimingFixture {
 protected:
  void TearDown() override {
    krelsync_close(handle);
    device.reset();
    TimingFixture::TearDown();
  }

  std::string bitfileOptions() const {
    std::string text = options();
    text.insert(text.size() - 1, ", \"bitfilePath\": \"" + std::string(kBitfile) + "\"");
    return text;
  }

  // A session with a bitfile of kind 1 (acquisition) or 2 (generation);
  // the request log is cleared.
  void openSyncDevice(uint32_t kind = 1) {
    const auto subsystem = vq8217hal::makeSubsystemInstance(kind, 0);
    if (kind == 2) {
      device = std::make_unique<vq8217hal::GenDeviceSession>(subsystem, bitfileOptions().c_str());
    } else {
      device = std::make_unique<vq8217hal::AcqDeviceSession>(subsystem, bitfileOptions().c_str());
    }
    vqsim_clearRequestLog();
  }

  // The synchronization handle of a device whose driver reports `kind`.
  void openSync(uint32_t kind) {
    ASSERT_EQ(vqsim_krelsyncSetKind(resourceName.c_str(), kind), 0);
    openSyncDevice();
    handle = handleOf(*device, 19, krelsync_open);
  }

  std::unique_ptr<vq8217hal::DeviceSession> device;
  void* handle = nullptr;
};

// An 18-bit converter sample of v in [-1, 1), with bits above the 18th set
// to `noise` (which the library ignores).
inline int32_t converterSample(double v, uint32_t noise = 0) {
  const auto bits = static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 131072.0))) & 0x3FFFFu;
  return static_cast<int32_t>(bits | (noise & ~0x3FFFFu));
}

}  // namespace vqtest
