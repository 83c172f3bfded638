// The fixture of the user-mode FPGA object and session tests: the kit's
// proxy on the default simulated device, an FPGA object over it and a
// generated bitfile whose control and interrupt-status registers the
// simulated FPGA knows.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "fpga/atomicfpxddk/dma/FifoFactory.h"
#include "fpga/atomicfpxddk/user/fpga/Fpga.h"
#include "fpga/atomicfpxddk/user/io/IoAccessor.h"
#include "fpga/atomicfpxddk/user/session/Session.h"
#include "tests/fpga/support/BitfileGenerator.h"
#include "tests/fpga/support/FpgaTestSupport.h"
#include "tests/fpga/support/KitFixture.h"
#include "vqsim_dma.h"

namespace vqtest {

inline constexpr const char* kSignature = "00112233445566778899AABBCCDDEEFF";
// Request codes compared with the code of each logged kernel request by countRequests,
// controlWrites and the tests.
inline constexpr uint32_t kControlRequest = 0x80208316;  // io read
inline constexpr uint32_t kWriteRequest = 0x40208317;    // io write
inline constexpr uint32_t kCloseRequest = 0x4020830B;
inline constexpr uint32_t kDownloadRequest = 0x4020830C;
inline constexpr uint32_t kResetStep1 = 0x4020830D;
inline constexpr uint32_t kResetStep2 = 0x4020830E;
inline constexpr uint32_t kAbortStep2 = 0x4020830F;
inline constexpr uint32_t kIrqWaitRequest = 0x40208320;

// Configurer stub that counts configure calls and reports download through the out-parameter, so a
// test chooses whether configuration claims a download.
class CountingConfigurer final : public vqfpx::IPersonalityConfigurer {
 public:
  void configure(bool* downloaded) override {
    ++calls;
    *downloaded = download;
  }
  bool download = false;
  int calls = 0;
};

// Target-class checker stub that counts its checks and answers with accept, which is true unless a
// test changes it.
class FixedChecker final : public vqfpx::ITargetClassChecker {
 public:
  bool check(const vqfpx::Bitfile&) override {
    ++calls;
    return accept;
  }
  bool accept = true;
  int calls = 0;
};

// Attribute handler that marks every get and set as unhandled and returns 0 from the U32 getter.
class NoAttributes final : public vqfpx::IAttributeHandler {
 public:
  uint32_t getU32Attribute(uint32_t, bool* handled) override {
    *handled = false;
    return 0;
  }
  void getStringAttribute(uint32_t, char*, uint32_t, int32_t*, bool* handled) override { *handled = false; }
  void setU32Attribute(uint32_t, uint32_t, bool* handled) override { *handled = false; }
  void setStringAttribute(uint32_t, const char*, bool* handled) override { *handled = false; }
};

// The generated bitfile with an interrupt-status register at 0x20 and the
// project flags given.
inline std::string bitfileText(const std::string& projectExtras = "", bool autoRun = false) {
  std::string text = generateBitfile(64, 1, 2).text;
  // The interrupt-status register is inserted as internal, just ahead of ViControl, at offset
  // 0x20. The session tests replace this exact offset text to move it.
  text = replaced(text, "<Register><Name>ViControl</Name>",
                  "<Register><Name>InterruptStatus</Name><Offset>0x20</Offset><Internal>true</Internal></Register>"
                  "<Register><Name>ViControl</Name>");
  if (autoRun) {
    text = replaced(text, "<AutoRunWhenDownloaded>false", "<AutoRunWhenDownloaded>true");
  }
  if (!projectExtras.empty()) {
    // The extras go directly before the AutoRunWhenDownloaded tag, matched together with its two
    // leading tabs, so they land next to that flag.
    text = replaced(text, "\t\t<AutoRunWhenDownloaded>", projectExtras + "<AutoRunWhenDownloaded>");
  }
  return text;
}

class UserFpgaFixture : public KitFixture {
 protected:
  void SetUp() override {
    KitFixture::SetUp();
    // FIFOs 0 and 1 are declared towards the host on the simulated device before the FPGA object
    // and the bitfile are made.
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), 0, VQSIM_DMA_TARGET_TO_HOST), 0);
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), 1, VQSIM_DMA_TARGET_TO_HOST), 0);
    fpga = makeFpga();
    accessor = std::make_shared<vqfpx::user::IoAccessorIoctl>(proxy);
    useBitfile(bitfileText());
  }
  void TearDown() override {
    // The objects built over the proxy are dropped before the base class's teardown runs.
    fpga.reset();
    accessor.reset();
    bitfile.reset();
    KitFixture::TearDown();
  }

  std::shared_ptr<vqfpx::user::Fpga> makeFpga() {
    return std::make_shared<vqfpx::user::Fpga>(proxy, std::make_unique<vqfpx::FifoFactory>(proxy));
  }

  void useBitfile(const std::string& text) {
    // Parses the text, then tells the simulated FPGA which addresses are the control and
    // interrupt-status registers, so writes there reach its run and interrupt state.
    bitfile = std::make_shared<vqfpx::Bitfile>(text.c_str(), false, true);
    const vqfpx::user::FpgaBitfileInfo info(bitfile);
    control = info.controlRegisterAddress;
    irqStatus = info.interruptStatusAddress;
    ASSERT_EQ(vqsim_fpgaSetRegisterLayout(resourceName.c_str(), control, irqStatus), 0);
  }

  std::unique_ptr<vqfpx::user::Session> open(uint32_t attribute = 0, const char* signature = kSignature) {
    // Each call makes a new session over the current fpga, bitfile and stubs. Tests that swap the
    // bitfile call makeFpga again before opening.
    return std::make_unique<vqfpx::user::Session>(fpga, proxy, configurer, checker, attributes, accessor, bitfile,
                                                  signature, attribute);
  }

  // The values written to the control register, in order.
  std::vector<uint32_t> controlWrites() const {
    std::vector<uint32_t> values;
    for (const auto& request : loggedRequests()) {
      // An io write carries the register address at offset 0 and the written value at offset 4.
      if (request.code == kWriteRequest && request.field<uint32_t>(0) == control) {
        values.push_back(request.field<uint32_t>(4));
      }
    }
    return values;
  }
  size_t countRequests(uint32_t code) const {
    size_t count = 0;
    for (const auto& request : loggedRequests()) count += request.code == code ? 1 : 0;
    return count;
  }

  std::shared_ptr<vqfpx::user::Fpga> fpga;
  std::shared_ptr<vqfpx::user::IIoAccessor> accessor;
  std::shared_ptr<vqfpx::IAttributeHandler> attributes = std::make_shared<NoAttributes>();
  std::shared_ptr<const vqfpx::Bitfile> bitfile;
  CountingConfigurer configurer;
  FixedChecker checker;
  uint32_t control = 0;
  uint32_t irqStatus = 0;
};

// Polls until done() or about five seconds passed.
template <class Done>
bool eventually(Done done) {
  // done() is checked once more after the last sleep, so a condition met during that sleep still
  // counts.
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace vqtest
