// The session factory and the personality configurer of this device model
// over the simulated platform: the personality request the kernel receives,
// what a failure at each step leaves behind, and what the sessions share.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include "tests/fpga/support/FpgaTestSupport.h"
#include "fpga/AtomicFPXHALImpl/PersonalityConfigurerTrx.h"
#include "fpga/atomicfpxddk/bitfile/CommonDataSerializer.h"
#include "fpga/atomicfpxddk/bitfile/PersonalityData.h"
#include "tests/fpga/device/KitStackFixture.h"

namespace {

using vqtest::kPersonalityRequest;
using vqtest::thrownCode;

// Request code the session sends on close; the tests count logged requests with it to tell whether
// any session was closed.
constexpr uint32_t kSessionCloseRequest = 0x4020830B;
using vqtest::kIsInterfaceValid;
// Status the simulated kernel is told to return for the personality request; a refused open must
// throw exactly this code.
constexpr int32_t kKernelRefusal = -61141;
// Compilation results with four distinct values, so each can be matched to its own request field:
// desired module 5, minimum module 3, desired driver interface 9, minimum 7.
constexpr const char* kFullBlock =
    "<version>0</version><MinModuleRev>3</MinModuleRev><DesiredModuleRev>5</DesiredModuleRev>"
    "<MinDriverInterfaceVersion>7</MinDriverInterfaceVersion>"
    "<DesiredDriverInterfaceVersion>9</DesiredDriverInterfaceVersion>";

// Adds nothing to KitStackFixture; it only gives these tests their own suite name.
class SessionFactoryTest : public vqtest::KitStackFixture {};

// Reads length bytes at an address taken from a logged request; an address of 0 gives an empty
// vector. The memory must still be live, which is why the test below reads it while the request is
// held.
std::vector<uint8_t> bytesAt(uint64_t address, uint32_t length) {
  const auto* first = reinterpret_cast<const uint8_t*>(address);
  return first == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(first, first + length);
}

TEST_F(SessionFactoryTest, OpeningSendsOnePersonalityRequestWithTheCompilationResults) {
  struct Case {
    const char* what;
    std::string text;
    uint32_t desiredModule, minModule, desiredDriver, minDriver;
    uint8_t present;
  };
  const Case cases[] = {
      {"without compilation results", bitfile, 0, 0, 0, 0, 0},
      {"with compilation results", vqtest::withCompilationResults(bitfile, kFullBlock), 5, 3, 9, 7, 1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    // Clearing the log first means only this row's requests are counted.
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    const auto session = openSession(row.text);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->getCloseRecord().personalityConfigured);

    const auto requests = requestsWithCode(kPersonalityRequest);
    ASSERT_EQ(requests.size(), 1u);
    const vqtest::LoggedRequest& request = requests.front();
    // The 72-byte input holds three address/size pairs (common data 0/8, FIFO data 16/24,
    // bitstream 32/40), four revisions at 44 to 56, a presence byte at 60 and a status at 64;
    // without compilation results the revisions and presence byte are 0.
    ASSERT_EQ(request.input.size(), 72u);
    // The 8-byte reply carries the downloaded flag in byte 0 and the kernel status in bytes 4 to
    // 7, as the replies queued in the configurer test show.
    EXPECT_EQ(request.outSize, 8u);
    EXPECT_NE(request.field<uint64_t>(0), 0u);
    EXPECT_EQ(request.field<uint32_t>(8), vqfpx::CommonDataSerializer::kMessageSize);
    EXPECT_NE(request.field<uint64_t>(16), 0u);
    EXPECT_EQ(request.field<uint32_t>(24), 2 * vqfpx::FifoInfo::kRecordSize);
    EXPECT_NE(request.field<uint64_t>(32), 0u);
    EXPECT_EQ(request.field<uint32_t>(40), 64u);
    EXPECT_EQ(request.field<uint32_t>(44), row.desiredModule);
    EXPECT_EQ(request.field<uint32_t>(48), row.minModule);
    EXPECT_EQ(request.field<uint32_t>(52), row.desiredDriver);
    EXPECT_EQ(request.field<uint32_t>(56), row.minDriver);
    EXPECT_EQ(request.field<uint8_t>(60), row.present);
    EXPECT_EQ(request.field<int32_t>(64), 0);
  }
}

// The kernel reads the three blocks while the request runs: hold it inside
// the simulated driver and look at them.
TEST_F(SessionFactoryTest, TheRequestPointsAtTheSerialisedPersonality) {
  const std::string text = vqtest::withCompilationResults(bitfile, kFullBlock);
  const atomicfpxhal::BitfileTrx expectedBitfile(text.c_str(), false, true);
  vqfpx::PersonalityData expected;
  // Attribute 0x1 matches the one passed to openSession below, so the expected common data is what
  // the session should send.
  expected.build(expectedBitfile, 0x1u);
  // The expected bitstream is generated again, so the comparison relies on it equalling the
  // bitstream in the text opened below.
  const std::vector<uint8_t> bitstream = vqtest::generateBitfile(64, 1, 2).bitstream;

  // Blocking is armed before the opener starts, so the personality request stops inside the
  // simulated driver while the buffers it points at are still owned by the opening code.
  ASSERT_EQ(vqsim_blockRequests(kPersonalityRequest), 0);
  int32_t code = 0;
  std::unique_ptr<vqfpx::user::Session> session;
  // Every exception is caught inside the thread, since one escaping a std::thread function would
  // call std::terminate; a kit error gives its status code, anything else -1.
  std::thread opener([&] {
    try {
      session = openSession(text, 0x1u);
    } catch (const vqerr::ExceptionBase& error) {
      code = error.status.code;
    } catch (...) {
      code = -1;
    }
  });
  // If no request is held in time, the checks are skipped, but release and join below still run.
  const bool held = vqsim_waitForBlockedRequests(kPersonalityRequest, 1, 5000) == 0;
  EXPECT_TRUE(held);
  if (held) {
    const auto requests = requestsWithCode(kPersonalityRequest);
    EXPECT_EQ(requests.size(), 1u);
    if (requests.size() == 1) {
      const vqtest::LoggedRequest& request = requests.front();
      const std::vector<uint8_t> common(expected.getCommonData(),
                                        expected.getCommonData() + expected.getCommonDataSize());
      const std::vector<uint8_t> fifos(expected.getFifoData(), expected.getFifoData() + expected.getFifoDataSize());
      EXPECT_EQ(bytesAt(request.field<uint64_t>(0), request.field<uint32_t>(8)), common);
      EXPECT_EQ(bytesAt(request.field<uint64_t>(16), request.field<uint32_t>(24)), fifos);
      EXPECT_EQ(bytesAt(request.field<uint64_t>(32), request.field<uint32_t>(40)), bitstream);
    }
  }
  // Release must come before join; otherwise the opener stays blocked in the driver and join never
  // returns.
  EXPECT_EQ(vqsim_releaseRequests(kPersonalityRequest), 0);
  opener.join();
  EXPECT_EQ(code, 0);
  EXPECT_NE(session, nullptr);
}

TEST_F(SessionFactoryTest, AFailedOpenLeavesNoSessionAndNoConfiguredFpga) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<vqfpx::user::Session*()> open;
    int32_t code;
    size_t personalityRequests;
  };
  // Compilation results holding only a minimum module revision; the open must refuse them as
  // incompatible before anything reaches the kernel.
  const std::string malformed = vqtest::withCompilationResults(bitfile, "<MinModuleRev>3</MinModuleRev>");
  // A signature that differs from kSignature; the open must fail with -63106.
  const std::string otherSignature = "00112233445566778899AABBCCDDEE00";
  const Case cases[] = {
      {"malformed compilation results", [] {},
       [&] { return factory->createSession(device, malformed.c_str(), vqtest::kSignature, 0); },
       atomicfpxhal::kErrorIncompatibleBitfile, 0},
      {"device the manager does not hold", [] {},
       [&] {
         // A copy of the device under an interface path the manager has no record of, so the
         // look-up fails with -52006.
         auto gone = std::make_shared<vqfpx::DeviceInfo>(*device);
         gone->interfacePath += "-gone";
         return factory->createSession(gone, bitfile.c_str(), vqtest::kSignature, 0);
       },
       -52006, 0},
      {"no bitfile text", [] {}, [&] { return factory->createSession(device, nullptr, vqtest::kSignature, 0); },
       -52005, 0},
      // The look-up comes before the text is read: its refusal stands.
      {"device the manager does not hold, no bitfile text", [] {},
       [&] {
         auto gone = std::make_shared<vqfpx::DeviceInfo>(*device);
         gone->interfacePath += "-gone";
         return factory->createSession(gone, nullptr, vqtest::kSignature, 0);
       },
       -52006, 0},
      {"no device", [] {}, [&] { return factory->createSession(nullptr, bitfile.c_str(), vqtest::kSignature, 0); },
       -52005, 0},
      {"other signature", [] {},
       [&] { return factory->createSession(device, bitfile.c_str(), otherSignature.c_str(), 0); }, -63106, 0},
      {"kernel refuses the personality",
       [] { ASSERT_EQ(vqsim_setKernelStatus(kPersonalityRequest, kKernelRefusal), 0); },
       [&] { return factory->createSession(device, bitfile.c_str(), vqtest::kSignature, 0); }, kKernelRefusal, 1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    // Only the refusal row arranges anything; the reset at the end of each row restores a
    // succeeding kernel for later rows and tests.
    row.arrange();
    vqfpx::user::Session* session = nullptr;
    EXPECT_EQ(thrownCode([&] { session = row.open(); }), row.code);
    EXPECT_EQ(session, nullptr);
    // Frees a session should a row return one despite the expected throw; on null, delete does
    // nothing.
    delete session;
    EXPECT_EQ(requestsWithCode(kPersonalityRequest).size(), row.personalityRequests);
    // A failed open never sends the close request.
    EXPECT_TRUE(requestsWithCode(kSessionCloseRequest).empty());
    if (row.personalityRequests == 0) {
      // Nothing reached the kernel at all.
      EXPECT_TRUE(vqtest::loggedRequests().empty());
    }
    ASSERT_EQ(vqsim_setKernelStatus(kPersonalityRequest, 0), 0);
  }
  // The device's FPGA object never took a bitfile.
  const auto resources = manager->getDeviceResources(device->interfacePath);
  // Checked after every row, the refused personality included: the device's FPGA object holds no
  // bitfile info.
  EXPECT_EQ(resources.second->getBitfileInfo(), nullptr);
}

TEST_F(SessionFactoryTest, SessionsOfOneDeviceShareItsProxyAndFpgaObject) {
  // The device manager keeps a proxy while the kernel calls it valid.
  const uint8_t valid[8] = {1};
  // Two valid answers are queued for interface validity queries, so the proxy is kept between the
  // two opens and both sessions see the same one.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(vqsim_queueReply(kIsInterfaceValid, valid, sizeof valid), 0);
  const auto first = openSession(bitfile);
  const auto second = openSession(bitfile);
  EXPECT_EQ(first->getFpga(), second->getFpga());
  EXPECT_EQ(first->getKernel(), second->getKernel());
  const auto resources = manager->getDeviceResources(device->interfacePath);
  EXPECT_EQ(resources.second, first->getFpga());
  // The session's kernel interface is the manager's proxy itself, compared as a KernelInterface
  // pointer.
  EXPECT_EQ(first->getKernel().get(), static_cast<vqfpx::user::Session::KernelInterface*>(resources.first.get()));
}

TEST_F(SessionFactoryTest, TheSessionOutlivesTheFactoryAndTheDeviceManager) {
  auto session = openSession(bitfile);
  factory.reset();
  manager.reset();
  session->writeRegister32(0x40, 0x1234);
  EXPECT_EQ(session->readRegister32(0x40), 0x1234u);
  uint32_t value = 0;
  // Reading the simulated register directly shows the write reached the device rather than staying
  // in the session.
  EXPECT_EQ(vqsim_fpgaReadRegister(resourceName.c_str(), 0x40, &value), 0);
  EXPECT_EQ(value, 0x1234u);
  EXPECT_TRUE(session->getFpga()->getBitfileInfo() != nullptr);
  // Cleared so only the close request sent when the session is destroyed is counted.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  session.reset();
  // Closing still tells the kernel through the proxy the session kept.
  EXPECT_EQ(requestsWithCode(kSessionCloseRequest).size(), 1u);
}

TEST_F(SessionFactoryTest, TheConfigurerHandsBackTheKernelsAnswer) {
  const auto proxy = manager->getInterfaceProxy(device->interfacePath);
  const atomicfpxhal::BitfileTrx trx(bitfile.c_str(), false, true);
  // The configurer is driven directly over the manager's proxy, with attribute 0 and the fixture's
  // bitfile.
  atomicfpxhal::PersonalityConfigurerTrx configurer(proxy, &trx, 0);
  struct Case {
    const char* what;
    uint8_t downloaded;
    int32_t kernelStatus;
    bool expectDownloaded;
    bool configured;
  };
  // The warning status 61000 still configures and reports the download; the negative refusal
  // throws its own code and leaves the record unconfigured.
  const Case cases[] = {
      {"downloaded", 1, 0, true, true},
      {"already in place", 0, 0, false, true},
      {"warning", 1, 61000, true, true},
      {"refused", 0, kKernelRefusal, false, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    uint8_t reply[8] = {row.downloaded};
    std::memcpy(reply + 4, &row.kernelStatus, sizeof row.kernelStatus);
    ASSERT_EQ(vqsim_queueReply(kPersonalityRequest, reply, sizeof reply), 0);
    vqfpx::user::PersonalityRecord record;
    // Starts at the opposite of the expected value, so the check below proves the configurer wrote
    // it.
    bool downloaded = !row.expectDownloaded;
    const int32_t code = thrownCode([&] { configurer.configureForFpga(record, &downloaded); });
    EXPECT_EQ(code, row.configured ? 0 : row.kernelStatus);
    EXPECT_EQ(record.personalityConfigured, row.configured);
    if (row.configured) {
      EXPECT_EQ(downloaded, row.expectDownloaded);
    }
  }
  // A refusal met while another exception unwinds is not thrown, and the
  // record is still marked configured.
  {
    uint8_t reply[8] = {0};
    std::memcpy(reply + 4, &kKernelRefusal, sizeof kKernelRefusal);
    ASSERT_EQ(vqsim_queueReply(kPersonalityRequest, reply, sizeof reply), 0);
    vqfpx::user::PersonalityRecord record;
    struct ConfigureWhileUnwinding {
      atomicfpxhal::PersonalityConfigurerTrx& configurer;
      vqfpx::user::PersonalityRecord& record;
      // The destructor runs while the runtime_error unwinds; an exception leaving it would call
      // std::terminate, destructors being noexcept by default, so reaching the catch shows the
      // refusal was not thrown.
      ~ConfigureWhileUnwinding() {
        bool downloaded = true;
        configurer.configureForFpga(record, &downloaded);
      }
    };
    int32_t code = 0;
    try {
      ConfigureWhileUnwinding guard{configurer, record};
      throw std::runtime_error("unwinding");
    } catch (const std::runtime_error&) {
      code = 1;
    }
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(record.personalityConfigured);
  }
  // The plain configure has no meaning for this model.
  bool downloaded = false;
  EXPECT_EQ(thrownCode([&] { configurer.configure(&downloaded); }), -52003);
}

}  // namespace
