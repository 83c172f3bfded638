// The command control over the simulated driver: one request per operation
// with its blocks, nothing sent after an error, the missing kernel proxy.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "proxies/tInterfaceProxy_vq8217k.h"
#include "tests/sim/SimFixture.h"
#include "vqsim.h"
#include "wgen/WGenHALImpl/WGenCommandControlProxy.h"

namespace {

using nVQAPALS100::tStatus;
using vqwgen::CommandControlInterface;

std::vector<uint8_t> onlyRequest(uint32_t* code) {
  EXPECT_EQ(vqsim_requestLogSize(), 1u);
  size_t size = 0;
  vqsim_requestLogEntry(0, code, nullptr, 0, &size, nullptr);
  std::vector<uint8_t> in(size);
  vqsim_requestLogEntry(0, nullptr, in.data(), in.size(), nullptr, nullptr);
  return in;
}

struct Operation {
  const char* name;
  uint32_t code;
  uint32_t line;
  std::function<void(CommandControlInterface&, tStatus&)> call;
  std::vector<uint8_t> payload;  // the in-block before the caller code
};

vqwgen::HWSettingsForm form() {
  vqwgen::HWSettingsForm f{};
  for (size_t i = 0; i < sizeof f; ++i) reinterpret_cast<uint8_t*>(&f)[i] = static_cast<uint8_t>(i + 1);
  return f;
}

std::vector<uint8_t> bytes(const void* p, size_t n) {
  return std::vector<uint8_t>(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
}

std::vector<Operation> operations() {
  static const vqwgen::HWSettingsForm settings = form();
  static vqwgen::DownloadRequest request = [] {
    vqwgen::DownloadRequest r{};
    for (size_t i = 0; i < sizeof r; ++i) reinterpret_cast<uint8_t*>(&r)[i] = static_cast<uint8_t>(0x40 + i);
    return r;
  }();
  static bool flag = false;
  static vqwgen::HWTraits traits{};
  const uint8_t byte = 0x5C;
  std::vector<uint8_t> legacy = bytes(&settings, 36);
  std::vector<uint8_t> current = bytes(&settings, 37);
  current.resize(40);
  std::vector<uint8_t> download = bytes(&request, 44);
  download.resize(48);
  return {
      {"getTraits", 0x204100, 24, [](auto& c, auto& s) { c.getTraits(&traits, s, true); }, {}},
      {"isReadyForDownload", 0x204110, 190, [](auto& c, auto& s) { c.isReadyForDownload(s); }, {}},
      {"deployLegacySettings", 0x204101, 40, [](auto& c, auto& s) { c.deployLegacySettings(settings, s); }, legacy},
      {"deploySettings", 0x20410A, 55, [](auto& c, auto& s) { c.deploySettings(settings, s); }, current},
      {"writeByteSetting", 0x20410B, 70, [byte](auto& c, auto& s) { c.writeByteSetting(&byte, s); }, {byte, 0, 0, 0}},
      {"configure", 0x204102, 85, [](auto& c, auto& s) { c.configure(s, true); }, {}},
      {"writeFlagSetting", 0x20410E, 100, [](auto& c, auto& s) { c.writeFlagSetting(s, true); }, {}},
      {"initiate", 0x204103, 115, [](auto& c, auto& s) { c.initiate(s); }, {}},
      {"reset", 0x204104, 130, [](auto& c, auto& s) { c.reset(s); }, {}},
      {"abort", 0x204105, 145, [](auto& c, auto& s) { c.abort(s); }, {}},
      {"isGenerationDone", 0x204106, 160, [](auto& c, auto& s) { c.isGenerationDone(&flag, s); }, {}},
      {"checkForUnderflow", 0x204107, 175, [](auto& c, auto& s) { c.checkForUnderflow(&flag, s); }, {}},
      {"beginDownload", 0x204108, 205, [](auto& c, auto& s) { c.beginDownload(request, s); }, download},
      {"isDownloadComplete", 0x204109, 220, [](auto& c, auto& s) { c.isDownloadComplete(&flag, s); }, {}},
      {"endDownload", 0x20410F, 235, [](auto& c, auto& s) { c.endDownload(s); }, {}},
      {"resetStreaming", 0x20410D, 250, [](auto& c, auto& s) { c.resetStreaming(s); }, {}},
      {"readStreamingSpaceAvailable", 0x20410C, 265, [](auto& c, auto& s) { c.readStreamingSpaceAvailable(s); }, {}},
  };
}

class CommandControl : public vqtest::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    auto proxy = std::make_shared<sdihal::tInterfaceProxy_vq8217k>();
    tStatus status;
    proxy->openInterface(devicePath.c_str(), status);
    ASSERT_EQ(status.code, 0);
    control = std::make_unique<wgenhal::WGenCommandControlProxy>(
        std::shared_ptr<sdihal::iInterfaceProxy_wgen>(proxy, proxy.get()));
    vqsim_clearRequestLog();
  }

  std::unique_ptr<wgenhal::WGenCommandControlProxy> control;
};

TEST_F(CommandControl, EachOperationIsOneRequestWithItsBlock) {
  for (const Operation& op : operations()) {
    vqsim_clearRequestLog();
    tStatus status;
    status.code = 7;  // a warning travels as the caller code
    op.call(*control, status);
    uint32_t code = 0;
    const std::vector<uint8_t> in = onlyRequest(&code);
    EXPECT_EQ(code, op.code) << op.name;
    const size_t callerAt = op.payload.empty() ? 0 : op.payload.size();
    ASSERT_GE(in.size(), callerAt + 4) << op.name;
    EXPECT_TRUE(std::equal(op.payload.begin(), op.payload.end(), in.begin())) << op.name;
    int32_t caller = 0;
    std::memcpy(&caller, in.data() + callerAt, 4);
    EXPECT_EQ(caller, 7) << op.name;
  }
}

TEST_F(CommandControl, AnErrorInTheStatusSendsNothingAndTouchesNoOutput) {
  for (const Operation& op : operations()) {
    tStatus status;
    status.code = -5;
    op.call(*control, status);
    EXPECT_EQ(status.code, -5) << op.name;
  }
  bool done = true;
  tStatus status;
  status.code = -1;
  control->isGenerationDone(&done, status);
  EXPECT_TRUE(done);
  EXPECT_FALSE(control->isReadyForDownload(status));
  EXPECT_EQ(control->readStreamingSpaceAvailable(status), 0u);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
}

TEST_F(CommandControl, OutputsArriveAlsoWithAKernelError) {
  uint8_t reply[56] = {};
  reply[2] = 64;                                  // memoryWordBits
  reply[47] = 1;                                  // supportsOverlappedDownload
  const int32_t kernelStatus = -77;
  std::memcpy(reply + 52, &kernelStatus, 4);
  ASSERT_EQ(vqsim_queueReply(0x204100, reply, sizeof reply), 0);
  vqwgen::HWTraits traits{};
  tStatus status;
  control->getTraits(&traits, status, true);
  EXPECT_EQ(traits.memoryWordBits, 64);
  EXPECT_EQ(traits.supportsOverlappedDownload, 1);
  EXPECT_EQ(status.code, -77);

  uint8_t space[16] = {};
  const uint64_t words = 0x123456789ull;
  std::memcpy(space, &words, 8);
  ASSERT_EQ(vqsim_queueReply(0x20410C, space, sizeof space), 0);
  tStatus ok;
  EXPECT_EQ(control->readStreamingSpaceAvailable(ok), words);
}

TEST(CommandControlWithoutKernel, ReportsResourceNotFoundAtTheOperationsLine) {
  wgenhal::WGenCommandControlProxy control(nullptr);
  for (const Operation& op : operations()) {
    tStatus status;
    op.call(control, status);
    EXPECT_EQ(status.code, -52006) << op.name;
    EXPECT_EQ(status.line, op.line) << op.name;
    EXPECT_STREQ(status.file, "WGenHALImpl/WGenCommandControlProxy") << op.name;
    EXPECT_STREQ(status.component, "vq8217hal") << op.name;
  }
}

}  // namespace
