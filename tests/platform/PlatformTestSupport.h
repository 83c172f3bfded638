// Helpers of the platform tests: failures as codes and texts, the simulated
// driver's request log, RF platform sessions on simulated devices, and a
// private folder per test.
#pragma once
#include "tests/support/HostStatus.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/RFPlatImpl/RFPlatSession.h"
#include "proxies/tInterfaceProxy_rfplat.h"
#include "status/errors/Exception.h"
#include "tests/sim/SimFixture.h"
#include "tests/support/ThrownCode.h"
#include "vq8217hal_status.h"
#include "vqsim.h"
#include "vqsim_rfplat.h"

namespace vqtest {

// The elaboration of the failure (empty when the call succeeds).
template <class Call>
std::string textOf(Call&& call) {
  try {
    call();
    return {};
  } catch (const vqerr::ExceptionBase& error) {
    return error.status.text();
  }
}

using HostStatusRecord = vqtest::HostStatus;

// Requests with that code in the simulated driver's log.
inline size_t requestCount(uint32_t code) {
  size_t count = 0;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    uint32_t logged = 0;
    if (vqsim_requestLogEntry(i, &logged, nullptr, 0, nullptr, nullptr) == 0 && logged == code) ++count;
  }
  return count;
}

// The input block of the last request with that code.
inline std::vector<uint8_t> lastInput(uint32_t code) {
  std::vector<uint8_t> input;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    uint32_t logged = 0;
    size_t size = 0;
    if (vqsim_requestLogEntry(i, &logged, nullptr, 0, &size, nullptr) == 0 && logged == code) {
      input.resize(size);
      vqsim_requestLogEntry(i, nullptr, input.data(), input.size(), nullptr, nullptr);
    }
  }
  return input;
}

template <class T>
T fieldAt(const std::vector<uint8_t>& block, size_t offset) {
  T value{};
  if (offset + sizeof value <= block.size()) std::memcpy(&value, block.data() + offset, sizeof value);
  return value;
}

// The RF platform kernel interface of a device file, opened.
inline std::shared_ptr<sdihal::iInterfaceProxy_rfplat> openKernel(const std::string& path) {
  auto proxy = std::make_shared<sdihal::tInterfaceProxy_rfplat>();
  nVQAPALS100::tStatus status;
  proxy->open(path.c_str(), status);
  EXPECT_EQ(status.code, 0) << path;
  return std::shared_ptr<sdihal::iInterfaceProxy_rfplat>(proxy, proxy.get());
}

// A fresh simulator, its default device's RF platform session, and a
// private folder below the simulator's root.
// A session whose components have names of their own (the session names
// only the default descriptor).
class NamingSession : public rfplat::RFPlatSession {
 public:
  using rfplat::RFPlatSession::RFPlatSession;
  std::map<uint64_t, std::string> names;
  std::string getComponentName(const rfplat::ComponentDescriptor& descriptor) override {
    return descriptor.isDefault() ? rfplat::RFPlatSession::getComponentName(descriptor) : names.at(descriptor.id);
  }
};

class PlatformFixture : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    session = std::make_unique<rfplat::RFPlatSession>(openKernel(devicePath), "");
    folder = std::filesystem::path(vqsim_rootDir()) / "var/lib/platform-test" /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder);
  }

  void TearDown() override {
    session.reset();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    SimFixture::TearDown();
  }

  std::unique_ptr<rfplat::RFPlatSession> session;
  std::filesystem::path folder;
};

// Request codes of the RF platform group.
namespace rq {
inline constexpr uint32_t kSerialNumber = 0x00204200;
inline constexpr uint32_t kModuleRev = 0x00204201;
inline constexpr uint32_t kTemperature = 0x00204202;
inline constexpr uint32_t kFlashInfo = 0xC0204203;
inline constexpr uint32_t kReadPartition = 0xC0204205;
inline constexpr uint32_t kWritePartition = 0xC0204206;
inline constexpr uint32_t kDeletePartition = 0xC0204207;
inline constexpr uint32_t kPower = 0x00204208;
inline constexpr uint32_t kInitialization = 0x00204209;
inline constexpr uint32_t kPartNumber = 0x0020420B;
inline constexpr uint32_t kComponents = 0x0020420E;
inline constexpr uint32_t kSelfTest = 0x0020420F;
inline constexpr uint32_t kPartitionList = 0x00204210;
inline constexpr uint32_t kFirmwareRev = 0x00204212;
inline constexpr uint32_t kReserve = 0x00204215;
inline constexpr uint32_t kUnreserve = 0x00204216;
inline constexpr uint32_t kDriverAttribute = 0x0020421A;
}  // namespace rq

// Codes the platform families answer with.
inline constexpr int32_t kInvalidParameter = -52005;
inline constexpr int32_t kReadBufferTooSmall = -1074097936;
inline constexpr int32_t kBufferTooSmallForString = -1074097935;
inline constexpr int32_t kDataAccessSoftwareFault = -1074097800;
inline constexpr int32_t kStaleSequence = -1074098143;

}  // namespace vqtest
