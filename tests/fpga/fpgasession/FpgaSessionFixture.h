// The fixture of the host-session tests: the user-mode FPGA fixture over the
// simulated device, acting itself as the session factory that the host
// session forwards to, and host-style handling of session objects (made with
// new, ended by close or release, called through the interface).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/user/session/FpgaSession.h"
#include "fpga/atomicfpxddk/user/session/FpgaSessionTraditional.h"
#include "tests/fpga/userfpga/UserFpgaFixture.h"

namespace vqtest {

inline constexpr uint32_t kOpenFromText = 0x40000000u;
inline constexpr uint32_t kBlockReadRequest = 0x80208314;
inline constexpr uint32_t kBlockWriteRequest = 0x40208315;
inline constexpr uint32_t kRead32Request = 0x80208316;
inline constexpr uint32_t kWrite32Request = 0x40208317;

// A session object as the host holds it: released at the end of the scope
// unless the test ended it.
class HostSession {
 public:
  explicit HostSession(vqfpx::IFpgaSession240* session = nullptr) noexcept : session_(session) {}
  ~HostSession() {
    if (session_ != nullptr) session_->release();
  }
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  vqfpx::IFpgaSession240* operator->() const noexcept { return session_; }
  vqfpx::IFpgaSession240* get() const noexcept { return session_; }
  // The test ends the session itself (close or release).
  vqfpx::IFpgaSession240* take() noexcept {
    auto* session = session_;
    session_ = nullptr;
    return session;
  }
  // The user-mode session inside, null before open.
  vqfpx::user::Session* user() const noexcept { return static_cast<vqfpx::FpgaSession*>(session_)->userSession(); }

 private:
  vqfpx::IFpgaSession240* session_;
};

class FpgaSessionFixture : public UserFpgaFixture, public vqfpx::ISessionFactory {
 protected:
  void SetUp() override {
    UserFpgaFixture::SetUp();
    device->persistentToken = "Model=8217;Chassis=1;Slot=2";
  }

  // Builds the user-mode session the way the plug-in's factory does, over
  // the fixture's FPGA object.
  vqfpx::user::Session* createSession(const std::shared_ptr<vqfpx::DeviceInfo>& forDevice, const char* text,
                                      const char* signature, int32_t attribute) override {
    ++sessionsCreated;
    createdFor = forDevice;
    lastText = text;
    lastTextCopy = text != nullptr ? text : "";
    if (failNextCreate != 0) {
      const int32_t code = failNextCreate;
      failNextCreate = 0;
      vqfpx::throwError(code);
    }
    auto parsed = std::make_shared<vqfpx::Bitfile>(text, false, true);
    const vqfpx::user::FpgaBitfileInfo info(parsed);
    control = info.controlRegisterAddress;
    irqStatus = info.interruptStatusAddress;
    if (vqsim_fpgaSetRegisterLayout(resourceName.c_str(), control, irqStatus) != 0) {
      vqfpx::throwError(-52003);
    }
    return new vqfpx::user::Session(fpga, proxy, configurer, checker, attributes, accessor, parsed, signature,
                                    static_cast<uint32_t>(attribute));
  }
  vqfpx::FpgaSessionTraditional* createTraditionalSession(
      const std::shared_ptr<vqfpx::DeviceInfo>& forDevice) override {
    ++traditionalCreated;
    createdFor = forDevice;
    return new vqfpx::FpgaSessionTraditional(forDevice, this, attributes, nullptr);
  }

  // A new session object, as the device hands it out.
  vqfpx::IFpgaSession240* newSession() { return new vqfpx::FpgaSession(device, this); }

  // A session opened with the text of text (the fixture's bitfile by
  // default); fails the test when the open fails.
  vqfpx::IFpgaSession240* openedSession(const std::string& text = bitfileText(), uint32_t attribute = 0) {
    auto* session = newSession();
    nVQAPALS100::tStatus status;
    session->open(text.c_str(), kSignature, attribute | kOpenFromText, &status);
    EXPECT_EQ(status.code, 0);
    return session;
  }

  // The requests made since the log was last cleared, by code.
  std::vector<LoggedRequest> requestsOf(uint32_t code) const {
    std::vector<LoggedRequest> found;
    for (auto& request : loggedRequests()) {
      if (request.code == code) found.push_back(std::move(request));
    }
    return found;
  }
  // The register requests (single and block) since the log was cleared.
  size_t registerRequests() const {
    return countRequests(kBlockReadRequest) + countRequests(kBlockWriteRequest) + countRequests(kRead32Request) +
           countRequests(kWrite32Request);
  }

  std::shared_ptr<vqfpx::DeviceInfo> device = std::make_shared<vqfpx::DeviceInfo>();
  int sessionsCreated = 0;
  int traditionalCreated = 0;
  int32_t failNextCreate = 0;
  const char* lastText = nullptr;
  std::string lastTextCopy;
  std::shared_ptr<vqfpx::DeviceInfo> createdFor;
};

}  // namespace vqtest
