// The fixture of the traditional-target session tests: the session built as
// the device's factory builds it, over the simulated device, with a scripted
// attribute handler, the kit's flash manager, and a session factory that
// opens user-mode sessions on the fixture's FPGA object.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/user/flash/FlashManager.h"
#include "fpga/atomicfpxddk/user/session/FpgaSessionTraditional.h"
#include "tests/fpga/userfpga/UserFpgaFixture.h"

namespace vqtest {

using Status = nVQAPALS100::tStatus;

// Answers the attributes it was given; records every call.
class ScriptedAttributes final : public vqfpx::IAttributeHandler {
 public:
  uint32_t getU32Attribute(uint32_t attribute, bool* handled) override {
    calls.push_back("getU32 " + std::to_string(attribute));
    if (fail) fail();
    const auto found = u32.find(attribute);
    *handled = found != u32.end();
    return *handled ? found->second : 0;
  }
  void getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize, int32_t* lengthOut,
                          bool* handled) override {
    calls.push_back("getString " + std::to_string(attribute));
    const auto found = strings.find(attribute);
    *handled = found != strings.end();
    if (*handled) vqfpx::copyStringToBuffer(found->second, buffer, bufferSize, lengthOut);
  }
  void setU32Attribute(uint32_t attribute, uint32_t value, bool* handled) override {
    calls.push_back("setU32 " + std::to_string(attribute) + "=" + std::to_string(value));
    *handled = u32.count(attribute) != 0;
    if (*handled) u32[attribute] = value;
  }
  void setStringAttribute(uint32_t attribute, const char* text, bool* handled) override {
    calls.push_back("setString " + std::to_string(attribute) + "=" + text);
    *handled = strings.count(attribute) != 0;
    if (*handled) strings[attribute] = text;
  }

  std::map<uint32_t, uint32_t> u32;
  std::map<uint32_t, std::string> strings;
  std::function<void()> fail;  // runs inside getU32Attribute when set
  std::vector<std::string> calls;
};

// Opens user-mode sessions on the fixture's FPGA object; records what it
// was asked for.
class OpeningFactory final : public vqfpx::ISessionFactory {
 public:
  struct Request {
    std::string bitfileText;
    std::string signature;
    uint32_t attribute = 0;
  };
  using Open = std::function<vqfpx::user::Session*(const char* text, const char* signature, uint32_t attribute)>;

  explicit OpeningFactory(Open open) : open_(std::move(open)) {}

  vqfpx::user::Session* createSession(const std::shared_ptr<vqfpx::DeviceInfo>& device, const char* bitfileText,
                                      const char* expectedSignature, int32_t openAttribute) override {
    EXPECT_NE(device, nullptr);
    requests.push_back({bitfileText, expectedSignature, static_cast<uint32_t>(openAttribute)});
    if (failWith != 0) vqfpx::throwError(failWith);
    return open_(bitfileText, expectedSignature, static_cast<uint32_t>(openAttribute));
  }
  vqfpx::FpgaSessionTraditional* createTraditionalSession(const std::shared_ptr<vqfpx::DeviceInfo>&) override {
    ADD_FAILURE() << "not used by the traditional session";
    return nullptr;
  }

  std::vector<Request> requests;
  int32_t failWith = 0;

 private:
  Open open_;
};

// Serves the wide block transfers; records them.
class RecordingBlockAccess final : public vqfpx::IExtendedBlockAccess {
 public:
  void readBlock(uint32_t offset, uint32_t count, void*, uint32_t widthWord) override {
    calls.push_back({true, offset, count, widthWord});
  }
  void writeBlock(uint32_t offset, uint32_t count, const void*, uint32_t widthWord) override {
    calls.push_back({false, offset, count, widthWord});
  }
  struct Call {
    bool read;
    uint32_t offset, count, widthWord;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
};

class TraditionalFixture : public UserFpgaFixture {
 protected:
  static constexpr uint32_t kUp = 0;    // target-to-host U32 FIFO
  static constexpr uint32_t kDown = 1;  // host-to-target U32 FIFO
  static constexpr uint32_t kU32 = 7;   // the FIFO type index of U32

  void SetUp() override {
    UserFpgaFixture::SetUp();
    // The second FIFO of the bitfile runs from the host to the FPGA.
    const size_t second = text.find("name=\"Fifo1\"");
    ASSERT_NE(second, std::string::npos);
    text = text.substr(0, second) + replaced(text.substr(second), "vqFpgaTargetToHost", "vqFpgaHostToTarget");
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kDown, VQSIM_DMA_HOST_TO_TARGET), 0);
    flash = std::make_shared<vqfpx::FlashManager>(proxy);
    make(nullptr);
  }
  void TearDown() override {
    if (traditional != nullptr) traditional->release(nullptr);
    traditional = nullptr;
    flash.reset();
    UserFpgaFixture::TearDown();
  }

  // Replaces the session under test by a new one in mode 0.
  void make(std::unique_ptr<vqfpx::IExtendedBlockAccess> extended) {
    if (traditional != nullptr) traditional->release(nullptr);
    traditional = extended == nullptr
                      ? new vqfpx::FpgaSessionTraditional(device, &factory, handler, flash)
                      : new vqfpx::FpgaSessionTraditional(device, &factory, handler, flash, std::move(extended));
  }

  vqfpx::IFpgaSessionTraditional& api() { return *traditional; }
  int32_t mode() const { return traditional->mode(); }

  // The legacy host's opening sequence, each call with a status of its own
  // (in mode 0 the handler does not know these attributes).
  void runLegacySequence() {
    const auto read = [this](uint32_t attribute) {
      Status status;
      api().getStringAttribute(attribute, nullptr, 0, nullptr, &status);
    };
    const auto query = [this](uint32_t attribute) {
      Status status;
      return api().getU32Attribute(attribute, &status);
    };
    read(6);
    read(4);
    read(6);
    query(82);
    Status setting;
    api().setU32Attribute(23, 2, &setting);
    read(6);
    read(1);
    query(82);
    read(1);
    query(58);
    Status last;
    EXPECT_EQ(api().getU32Attribute(48, &last), 0u);
    EXPECT_EQ(last.code, 0);
  }

  // Records the bitfile, runs the legacy sequence and downloads: mode 2.
  void openUserSession() {
    Status status;
    api().setStringAttribute(14, text.c_str(), &status);
    runLegacySequence();
    api().setU32Attribute(23, 4, &status);
    ASSERT_EQ(status.code, 0);
    ASSERT_EQ(mode(), vqfpx::FpgaSessionTraditional::kModeUserSession);
  }

  std::string text = bitfileText();
  std::shared_ptr<vqfpx::DeviceInfo> device = std::make_shared<vqfpx::DeviceInfo>();
  std::shared_ptr<ScriptedAttributes> handler = std::make_shared<ScriptedAttributes>();
  std::shared_ptr<vqfpx::FlashManager> flash;
  OpeningFactory factory{[this](const char* bitfile, const char* signature, uint32_t attribute) {
    return new vqfpx::user::Session(fpga, proxy, configurer, checker, attributes, accessor,
                                    std::make_shared<vqfpx::Bitfile>(bitfile, false, true), signature, attribute);
  }};
  vqfpx::FpgaSessionTraditional* traditional = nullptr;
};

}  // namespace vqtest
