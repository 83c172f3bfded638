// Device sessions built directly: the options, the elaborations of their
// failures, the kernel interface version checks, the endpoint text and the
// session description.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "tests/alloc/FailingAllocator.h"
#include "platform/DataAccessHALImpl/DataAccessHALSession.h"
#include "platform/RFPlatImpl/RFPlatDispatchSession.h"
#include "platform/RFPlatImpl/RFPlatSession.h"
#include "status/errors/Exception.h"
#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/sim/SimFixture.h"
#include "vqfpgasim.h"

namespace {

using vqtest::jsonText;

using vq8217hal::AcqDeviceSession;
using vq8217hal::GenDeviceSession;
using vq8217hal::makeSubsystemInstance;

using vqtest::kBitfile;
constexpr uint32_t kInterfaceVersionRequest = 0x0020420A;
constexpr uint32_t kSerialNumberRequest = 0x00204200;
// The two engine contexts (acquisition 13, generation 15): the session kind
// that has each, its path request and its availability request.
struct Engine {
  uint32_t kind;
  uint32_t id;
  uint32_t pathRequest;
  uint32_t availability;
};
constexpr Engine kEngines[] = {{1, 13, 0x00204318, 0x00204300}, {2, 15, 0x00204111, 0x00204100}};

class DeviceSessionTest : public vqtest::FpgaSimFixture {
 protected:

  // Options for the default device; extra members are appended as given.
  std::string options(const std::string& extra = "") const {
    return "{\"resourceName\": " + jsonText(resourceName) + ", \"deviceInterfacePath\": " + jsonText(devicePath) +
           ", \"sessionUID\": \"uid-1\"" + extra + "}";
  }
  std::string withBitfile(const std::string& extra = "") const {
    return options(", \"bitfilePath\": \"" + std::string(kBitfile) + "\"" + extra);
  }

  template <class Session = AcqDeviceSession>
  static int32_t failure(const std::string& text, std::string* elaboration = nullptr, uint32_t kind = 1) {
    try {
      Session session(makeSubsystemInstance(kind, 0), text.c_str());
    } catch (const vqerr::ExceptionBase& error) {
      if (elaboration != nullptr) {
        *elaboration = error.status.text();
      }
      return error.status.code;
    }
    return 0;
  }

  // An acquisition (kind 1) or generation (kind 2) session on the bitfile.
  std::unique_ptr<vq8217hal::DeviceSession> engineSession(uint32_t kind) const {
    if (kind == 1) {
      return std::make_unique<AcqDeviceSession>(makeSubsystemInstance(1, 0), withBitfile().c_str());
    }
    return std::make_unique<GenDeviceSession>(makeSubsystemInstance(2, 0), withBitfile().c_str());
  }
  // An "ai/0" (kind 1), "ao/0" (kind 2) or "none" (kind 3) session on the
  // plain options: no FPGA session.
  std::unique_ptr<vq8217hal::DeviceSession> plainSession(uint32_t kind) const {
    if (kind == 2) {
      return std::make_unique<GenDeviceSession>(makeSubsystemInstance(2, 0), options().c_str());
    }
    return std::make_unique<AcqDeviceSession>(makeSubsystemInstance(kind, 0), options().c_str());
  }
  // Whether the engine context's builder went on to build its session. The
  // engines' own FIFOs are not declared here: reaching the session's
  // construction shows as its failure to find them.
  static bool buildsEngineSession(vq8217hal::DeviceSession& session, uint32_t id) {
    try {
      return session.getContext(id, 0) != nullptr;
    } catch (const vqerr::ExceptionBase&) {
      return true;
    }
  }

  // The codes of the logged kernel requests, in order.
  static std::vector<uint32_t> requestCodes() {
    std::vector<uint32_t> codes;
    for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
      uint32_t code = 0;
      EXPECT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
      codes.push_back(code);
    }
    return codes;
  }

  // The interface path that a logged request's in-block points at.
  static std::vector<uint8_t> pathOf(size_t index) {
    uint8_t bytes[64] = {};
    size_t size = 0;
    EXPECT_EQ(vqsim_requestLogPointee(index, "ids", bytes, sizeof bytes, &size), 0);
    return std::vector<uint8_t>(bytes, bytes + std::min(size, sizeof bytes));
  }
  // Path elements in the kernel's format {u16 identifier, u8 instance, u8 0}.
  static std::vector<uint8_t> pathBytes(std::initializer_list<std::pair<uint16_t, uint8_t>> elements) {
    std::vector<uint8_t> bytes;
    for (const auto& [id, instance] : elements) {
      bytes.insert(bytes.end(), {static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8), instance, 0});
    }
    return bytes;
  }

  // The code and elaboration of the status exception a call throws (code 0: none).
  struct Refusal {
    int32_t code = 0;
    std::string text;
  };
  static Refusal refusalOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const vqerr::ExceptionBase& error) {
      return {error.status.code, error.status.text()};
    }
    return {};
  }

  // The element counts of the interface-version requests, in order.
  static std::vector<uint32_t> versionQueryLengths() {
    std::vector<uint32_t> lengths;
    for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
      uint32_t code = 0;
      uint8_t in[16] = {};
      size_t size = 0;
      EXPECT_EQ(vqsim_requestLogEntry(i, &code, in, sizeof in, &size, nullptr), 0);
      if (code == kInterfaceVersionRequest && size == sizeof in) {
        uint32_t count = 0;
        std::memcpy(&count, in + 8, sizeof count);
        lengths.push_back(count);
      }
    }
    return lengths;
  }

  static void queueVersion(uint16_t version, uint16_t oldest, int32_t kernelStatus = 0) {
    uint8_t reply[8] = {};
    std::memcpy(reply, &version, 2);
    std::memcpy(reply + 2, &oldest, 2);
    std::memcpy(reply + 4, &kernelStatus, 4);
    ASSERT_EQ(vqsim_queueReply(kInterfaceVersionRequest, reply, sizeof reply), 0);
  }
};

TEST_F(DeviceSessionTest, PlainOptionsOpenTheDeviceAloneWithoutFpgaSession) {
  const size_t filesBefore = vqsim_openFileCount();
  {
    AcqDeviceSession session(makeSubsystemInstance(1, 0), options().c_str());
    EXPECT_EQ(session.resourceName(), resourceName);
    EXPECT_STREQ(session.sessionUID(), "uid-1");
    EXPECT_EQ(session.deviceInterfaceId(), 2401);
    EXPECT_EQ(session.fpgaSession(), nullptr);
    EXPECT_FALSE(session.synchronizationSupported());
    EXPECT_NE(dynamic_cast<rfplat::RFPlatSession*>(&session.platform()), nullptr);
    EXPECT_EQ(session.endpointText(),
              "{\"fpgaSessionHandle\":\"0\", \"endpoints\": [{\"name\": \"p2p.acq.fifo.I16.width 16.depth 16k\", "
              "\"direction\":\"writer\", \"fifoResourceID\":\"0\", \"valid\":\"0\"}]}");
    // Device files, common files, then the one flash device of the simulated device.
    uint64_t count = 0;
    session.dataAccess().getAccessors(nullptr, &count);
    EXPECT_EQ(count, 3u);
    EXPECT_GT(vqsim_openFileCount(), filesBefore);
  }
  EXPECT_TRUE(versionQueryLengths().empty());
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);
}

// The handle alone owns a device session: handing out a built session takes
// no memory, so an open that built its session does not fail after it.
TEST_F(DeviceSessionTest, HandingOutABuiltSessionTakesNoMemory) {
  namespace alloc = vqtest::alloc;
  for (const uint32_t kind : {1u, 2u}) {
    SCOPED_TRACE(kind);
    auto session = plainSession(kind);
    void* handle = nullptr;
    EXPECT_FALSE(alloc::outOfMemoryAt(1, alloc::Scope::kThisThread,
                                      [&] { handle = vq8217hal::handleFromSessionPtr(std::move(session)); }));
    EXPECT_FALSE(alloc::fired());
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(vq8217hal::releaseSessionHandle(handle));
  }
}

TEST_F(DeviceSessionTest, FailuresNameTheirCauseInTheElaboration) {
  struct Case {
    std::string options;
    int32_t code;
    const char* inText;
  };
  const std::vector<Case> cases = {
      {"not json", -52003, "the options text is not JSON"},
      {"{\"resourceName\": 5}", -52003, "\"resourceName\\\" is missing or not a string"},
      {"{\"resourceName\": \"x\", \"bitfilePath\": \"" + std::string(kBitfile) + "\"}", -52005, "sessionUID"},
      // The generator driver is not loaded in this process: the loader's failure names it.
      {options(", \"lo\": {\"resourceName\": \"lo0\", \"pid\": \"27457\"}"), -52005, "libvqgenr.so"},
      {options(", \"lo\": {\"resourceName\": \"lo0\", \"pid\": \"1234\"}"), -52005, "\"lo\\\" product identifier"},
      {options(", \"auxSwitch\": {\"resourceName\": \"sw0\", \"pid\": \"27491\"}"), -52005, "auxSwitch"},
      {options(", \"auxSwitch\": {\"resourceName\": \"sw0\", \"pid\": \"5\", \"deviceInterfacePath\": \"x\"}"), -52005,
       "auxSwitch"},
      // A bitfile that does not open: the FPGA library's code at the scoped session's site, and nothing more.
      {withBitfile().replace(withBitfile().find(".lvbitx"), 7, ".missing"), -52006,
       "{\"error_constant\":\"\",\"file\":\"HALUtilities/AutoFpgaSession\",\"line\":113,"
       "\"component\":\"internal_sdi_hal24u\"}"},
      // A device file that is not there: the path as given (escaped) and the reason.
      {"{\"resourceName\": \"vqsim0\", \"deviceInterfacePath\": \"/no/such \\\\ \\\"device\"}", -52006,
       "\"deviceInterfacePath\":\"/no/such \\\\ \\\"device\","
       "\"DeviceSession\":\"no device file at deviceInterfacePath\""},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(failure(c.options, &text), c.code) << c.options;
    EXPECT_NE(text.find(c.inText), std::string::npos) << c.options << " -> " << text;
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> parsed(cJSON_Parse(text.c_str()), cJSON_Delete);
    EXPECT_NE(parsed, nullptr) << text;
  }
}

TEST_F(DeviceSessionTest, TheCasesOfTheOptionsMatchAnyLetterCaseAndOnlyStringsCount) {
  const std::string text = "{\"RESOURCENAME\": \"" + resourceName + "\", \"resourcename\": \"second\", " +
                           "\"DeviceInterfacePath\": " + jsonText(devicePath) + ", \"sessionUID\": 7, " +
                           "\"calledFromTembric\": \"True\", \"lo\": {\"pid\": \"27474\"}, " +
                           "\"auxSwitch\": {\"resourceName\": \"s\", \"pid\": \"0\", \"deviceInterfacePath\": \"p\"}} trailing";
  AcqDeviceSession session(makeSubsystemInstance(3, 0), text.c_str());
  EXPECT_EQ(session.resourceName(), resourceName);
  EXPECT_EQ(session.sessionUID(), nullptr);
  EXPECT_EQ(session.lo().pid, 0);
  EXPECT_FALSE(session.auxSwitch().present());
  EXPECT_EQ(session.deviceInterfaceId(), 2400);
  EXPECT_EQ(session.getInterfaceId(), 2401);
  // A product identifier keeps the low 32 bits of its number: 2^32 is 0, no switch.
  const std::string wrapped =
      options(", \"auxSwitch\": {\"resourceName\": \"s\", \"pid\": \"4294967296\", \"deviceInterfacePath\": \"p\"}");
  EXPECT_FALSE(AcqDeviceSession(makeSubsystemInstance(1, 0), wrapped.c_str()).auxSwitch().present());
}

TEST_F(DeviceSessionTest, ABitfileSessionChecksTheKernelInterfaces) {
  {
    AcqDeviceSession acquisition(makeSubsystemInstance(1, 0), withBitfile().c_str());
    EXPECT_NE(acquisition.fpgaSession(), nullptr);
    EXPECT_TRUE(acquisition.synchronizationSupported());
  }
  EXPECT_EQ(versionQueryLengths(), (std::vector<uint32_t>{1, 2, 1, 2}));

  // Synchronization is optional: its query failing leaves only the flag off.
  for (int i = 0; i < 3; ++i) {
    queueVersion(i == 0 ? 3 : 1, i == 0 ? 2 : 1);
  }
  queueVersion(0, 0, -1074101883);
  GenDeviceSession generation(makeSubsystemInstance(2, 0), withBitfile().c_str());
  EXPECT_FALSE(generation.synchronizationSupported());
  EXPECT_EQ(generation.deviceInterfaceId(), 2400);
}

TEST_F(DeviceSessionTest, AnIncompatibleKernelFailsTheOpenAndReleasesEverything) {
  struct Case {
    uint16_t version;
    uint16_t oldest;
    int32_t code;
  };
  const Case cases[] = {{1, 1, -1074101882}, {5, 4, -1074101881}, {1, 4, -52003}};
  const size_t filesBefore = vqsim_openFileCount();
  for (const Case& c : cases) {
    queueVersion(c.version, c.oldest);
    std::string text;
    EXPECT_EQ(failure(withBitfile(), &text), c.code) << c.version << "/" << c.oldest;
    EXPECT_NE(text.find("versionCheck.errorCode()"), std::string::npos) << text;
    EXPECT_EQ(vqfpgasim_openSessionCount(), 0u);
    EXPECT_EQ(vqsim_openFileCount(), filesBefore);
  }
  // The kernel refusing the query is thrown with its own code.
  ASSERT_EQ(vqsim_setKernelStatus(kInterfaceVersionRequest, -52010), 0);
  EXPECT_EQ(failure(withBitfile()), -52010);
  ASSERT_EQ(vqsim_setKernelStatus(kInterfaceVersionRequest, 0), 0);
}

TEST_F(DeviceSessionTest, TheVersionRuleKeepsTheLastRuleThatHolds) {
  struct Case {
    uint16_t library, libraryOldest, kernel, kernelOldest;
    int32_t code;
  };
  const Case cases[] = {
      {3, 2, 3, 2, 0},          {3, 2, 2, 1, 0},           {3, 2, 1, 1, -1074101882},
      {3, 2, 5, 4, -1074101881}, {3, 2, 1, 4, -52003},     {2, 3, 3, 2, -52005},
  };
  for (const Case& c : cases) {
    int32_t code = 0;
    try {
      vq8217hal::checkKernelInterfaceVersion(c.library, c.libraryOldest, c.kernel, c.kernelOldest);
    } catch (const vqerr::ExceptionBase& error) {
      code = error.status.code;
    }
    EXPECT_EQ(code, c.code) << c.library << c.libraryOldest << c.kernel << c.kernelOldest;
  }
}

TEST_F(DeviceSessionTest, TheEndpointNamesTheFifoOfTheBitfile) {
  ASSERT_EQ(vqfpgasim_declareFifo("p2p.gen.fifo.I16.width 16.depth 32k", 3, VQFPGASIM_HOST_TO_TARGET, 2), 0);
  {
    GenDeviceSession session(makeSubsystemInstance(2, 0), withBitfile().c_str());
    const std::string handle = std::to_string(session.fpgaSession()->getSession());
    EXPECT_EQ(session.endpointText(), "{\"fpgaSessionHandle\":\"" + handle +
                                          "\", \"endpoints\": [{\"name\": \"p2p.gen.fifo.I16.width 16.depth 32k\", "
                                          "\"direction\":\"reader\", \"fifoResourceID\":\"3\", \"valid\":\"1\"}]}");
    const auto* parsed = cJSON_Parse(session.endpointText().c_str());
    EXPECT_NE(parsed, nullptr);
    cJSON_Delete(const_cast<cJSON*>(parsed));
  }
  // A look-up failure other than "not found" fails the open.
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_FindFifoPrivate", -52005), 0);
  std::string text;
  EXPECT_EQ(failure<GenDeviceSession>(withBitfile(), &text, 2), -52005);
  EXPECT_NE(text.find("FindFifoPrivate error when looking up p2p resource."), std::string::npos) << text;
  vqfpgasim_restoreResult("VqFpgaDll_FindFifoPrivate");
}

TEST_F(DeviceSessionTest, AnLO8277BecomesPartOfThePlatformWithItsOwnFpgaSession) {
  const std::string lo = ", \"lo\": {\"resourceName\": \"" + resourceName + "\", \"pid\": \"27474\", " +
                         "\"deviceInterfacePath\": " + jsonText(devicePath) + ", \"bitfilePath\": \"" + kBitfile + "\"}";
  {
    AcqDeviceSession session(makeSubsystemInstance(1, 0), options(lo).c_str());
    EXPECT_EQ(session.lo().pid, 0x6B52);
    ASSERT_NE(session.loFpgaSession(), nullptr);
    EXPECT_EQ(vqfpgasim_openSessionCount(), 1u);
    EXPECT_NE(dynamic_cast<rfplat::RFPlatDispatchSession*>(&session.platform()), nullptr);
    uint64_t count = 0;
    session.dataAccess().getAccessors(nullptr, &count);
    EXPECT_GE(count, 4u);  // two file accessors, the device's flash and the LO's
  }
  // The LO's bitfile must open; the device's serial number was read before
  // the LO module was touched.
  const std::string broken = ", \"lo\": {\"resourceName\": \"" + resourceName + "\", \"pid\": \"27474\", " +
                             "\"deviceInterfacePath\": " + jsonText(devicePath) + "}";
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  EXPECT_EQ(failure(options(broken)), -52006);
  const std::vector<uint32_t> codes = requestCodes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), kSerialNumberRequest), codes.end());
}

// Refused flags name the device session's source; a self-calibration
// context without a bitfile name the shared parameter-check site.
TEST_F(DeviceSessionTest, ContextRefusalsNameTheirSource) {
  AcqDeviceSession acquisition(makeSubsystemInstance(1, 0), options().c_str());
  GenDeviceSession generation(makeSubsystemInstance(2, 0), options().c_str());
  const std::string deviceSession = "DeviceHALImpl/DeviceHALSession";
  const std::string errorHandling = "HALUtilities/ErrorHandling";
  const std::vector<std::pair<std::function<void()>, const std::string*>> cases = {
      {[&] { acquisition.getContext(11, 1); }, &deviceSession},
      {[&] { generation.getContext(9, 2); }, &deviceSession},
      {[&] { generation.getContext(0, 1); }, &deviceSession},
      {[&] { acquisition.getContext(24, 0); }, &errorHandling},
  };
  for (const auto& [refused, file] : cases) {
    try {
      refused();
      ADD_FAILURE() << "not refused";
    } catch (const vqerr::ExceptionBase& error) {
      const std::string text = error.status.text();
      EXPECT_EQ(error.status.code, -52005);
      EXPECT_NE(text.find("\"file\":\"" + *file + "\""), std::string::npos) << text;
      EXPECT_NE(text.find("\"error_constant\":\"vqapalerr_invalidParameter\""), std::string::npos) << text;
      EXPECT_NE(text.find("\"component\":\"vq8217hal\""), std::string::npos) << text;
    }
  }
}

// The engines' contexts give each request a status of its own: only an
// absent block ends the build before the availability request, which always
// goes out with the caller's code 0; a path request that failed otherwise
// still leaves no session, and a warning is no failure.
TEST_F(DeviceSessionTest, TheEnginesAvailabilityRequestHasAStatusOfItsOwn) {
  struct Case {
    int32_t pathStatus;  // the kernel's answer to the path request
    int error;           // or the transfer's errno
    bool availabilitySent;
    bool built;  // the session's construction is reached
  };
  const Case cases[] = {
      {0, 0, true, true},
      {12345, 0, true, true},  // a warning
      {-1074101883, 0, false, false},  // block absent
      {-52003, 0, true, false},
      {-1, 0, true, false},
      {0, EIO, true, false},  // the transfer failed
  };
  for (const Engine& e : kEngines) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << e.id << " " << c.pathStatus << " " << c.error);
      std::unique_ptr<vq8217hal::DeviceSession> session = engineSession(e.kind);
      ASSERT_EQ(vqsim_setKernelStatus(e.pathRequest, c.pathStatus), 0);
      ASSERT_EQ(vqsim_injectErrno(e.pathRequest, c.error), 0);
      ASSERT_EQ(vqsim_clearRequestLog(), 0);
      EXPECT_EQ(buildsEngineSession(*session, e.id), c.built);
      const std::vector<uint32_t> codes = requestCodes();
      ASSERT_GE(codes.size(), 1u);
      EXPECT_EQ(codes[0], e.pathRequest);
      EXPECT_EQ(codes.size() >= 2 && codes[1] == e.availability, c.availabilitySent);
      if (c.availabilitySent && codes.size() >= 2) {
        uint8_t in[8] = {};
        size_t size = 0;
        ASSERT_EQ(vqsim_requestLogEntry(1, nullptr, in, sizeof in, &size, nullptr), 0);
        int32_t callerCode = -7;
        std::memcpy(&callerCode, in, sizeof callerCode);
        EXPECT_EQ(callerCode, 0);
      }
      if (!c.built) {
        EXPECT_EQ(codes.size(), c.availabilitySent ? 2u : 1u);
      }
      ASSERT_EQ(vqsim_setKernelStatus(e.pathRequest, 0), 0);
      ASSERT_EQ(vqsim_injectErrno(e.pathRequest, 0), 0);
      session.reset();
    }
  }
}

// The engine is available when the 32-bit value after its traits record is
// not 0, all of its bytes counting; an availability request that failed
// reads as unavailable whatever value it carries, and a warning is no
// failure. The traits record itself is not looked at.
TEST_F(DeviceSessionTest, TheEnginesAvailabilityIsTheValueAfterTheTraits) {
  struct EngineReply {
    uint32_t kind;
    uint32_t id;
    uint32_t availability;
    size_t outSize;
    size_t valueOffset;  // the kernel status follows the value
  };
  const EngineReply engines[] = {{1, 13, 0x00204300, 72, 64}, {2, 15, 0x00204100, 56, 48}};
  struct Case {
    uint32_t value;
    int32_t status;
    bool built;
  };
  const Case cases[] = {
      {0, 0, false},
      {1, 0, true},
      {0x01000000, 0, true},  // only the value's high byte is set
      {1, 12345, true},       // a warning
      {1, -52003, false},     // the request failed
  };
  for (const EngineReply& e : engines) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << e.id << " " << c.value << " " << c.status);
      std::unique_ptr<vq8217hal::DeviceSession> session = engineSession(e.kind);
      std::vector<uint8_t> reply(e.outSize, 0);
      // A traits record of ones: a value read from the wrong place is not 0.
      std::fill(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(e.valueOffset), 0xFF);
      std::memcpy(reply.data() + e.valueOffset, &c.value, sizeof c.value);
      std::memcpy(reply.data() + e.valueOffset + 4, &c.status, sizeof c.status);
      ASSERT_EQ(vqsim_queueReply(e.availability, reply.data(), reply.size()), 0);
      ASSERT_EQ(vqsim_clearRequestLog(), 0);
      EXPECT_EQ(buildsEngineSession(*session, e.id), c.built);
      const std::vector<uint32_t> codes = requestCodes();
      ASSERT_GE(codes.size(), 2u);
      EXPECT_EQ(codes[1], e.availability);
      if (!c.built) {
        EXPECT_EQ(codes.size(), 2u);
      }
      session.reset();
    }
  }
}

// Without an FPGA session an engine's context has no object however often
// it is asked: each request sends the path request and the availability
// request again (the simulated engine is available) and keeps nothing.
TEST_F(DeviceSessionTest, WithoutAnFpgaSessionTheEngineContextsAskTheKernelEachTimeAndYieldNull) {
  for (const Engine& e : kEngines) {
    std::unique_ptr<vq8217hal::DeviceSession> session = plainSession(e.kind);
    for (int request = 0; request < 3; ++request) {
      SCOPED_TRACE(testing::Message() << "context " << e.id << ", request " << request);
      ASSERT_EQ(vqsim_clearRequestLog(), 0);
      EXPECT_EQ(session->getContext(e.id, 0), nullptr);
      EXPECT_EQ(requestCodes(), (std::vector<uint32_t>{e.pathRequest, e.availability}));
    }
  }
}

// The DSP blocks' paths begin with the session class's interface: 2401 on a
// "none" session (an acquisition-class session whose device interface is
// 2400), then the DSP (1620) and the block; the generation session's gain
// block is the one its index names.
TEST_F(DeviceSessionTest, TheDspBlockPathsNameTheSessionClassTheDspAndTheBlock) {
  struct Case {
    uint32_t kind;
    uint32_t id;
    uint8_t flag;
    uint32_t request;
    std::vector<uint8_t> path;
  };
  const Case cases[] = {
      {3, 2, 0, 0x0020440C, pathBytes({{2401, 0}, {1620, 0}, {1610, 0}})},
      {3, 3, 0, 0x00204505, pathBytes({{2401, 0}, {1620, 0}, {1616, 0}})},
      {3, 4, 0, 0x00204B03, pathBytes({{2401, 0}, {1620, 0}, {1618, 0}})},
      {3, 5, 0, 0x00204803, pathBytes({{2401, 0}, {1620, 0}, {1614, 0}})},
      {3, 6, 0, 0x00205804, pathBytes({{2401, 0}, {1620, 0}, {1615, 0}})},
      {3, 16, 0, 0x00204D03, pathBytes({{2401, 0}, {1620, 0}, {1619, 0}})},
      {2, 9, 0, 0x00204703, pathBytes({{2400, 0}, {1620, 0}, {1613, 0}})},
      {2, 9, 1, 0x00204703, pathBytes({{2400, 0}, {1620, 0}, {1613, 1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", context " << c.id << ", flag " << int{c.flag});
    std::unique_ptr<vq8217hal::DeviceSession> session = plainSession(c.kind);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    EXPECT_NE(session->getContext(c.id, c.flag), nullptr);
    const std::vector<uint32_t> codes = requestCodes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], c.request);
    EXPECT_EQ(pathOf(0), c.path);
  }
}

// A generation gain block whose path request fails is not kept: the
// failure is thrown with its code, the other block is untouched, and the
// next request for the block builds it.
TEST_F(DeviceSessionTest, AGainBlockWhosePathRequestFailedIsBuiltOnTheNextRequest) {
  constexpr uint32_t kGainPath = 0x00204703;
  for (const uint8_t block : {0, 1}) {
    SCOPED_TRACE(int{block});
    std::unique_ptr<vq8217hal::DeviceSession> session = plainSession(2);
    void* other = session->getContext(9, static_cast<uint8_t>(1 - block));
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(vqsim_setKernelStatus(kGainPath, -52003), 0);
    EXPECT_EQ(refusalOf([&] { session->getContext(9, block); }).code, -52003);
    ASSERT_EQ(vqsim_setKernelStatus(kGainPath, 0), 0);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    void* built = session->getContext(9, block);
    EXPECT_NE(built, nullptr);
    EXPECT_NE(built, other);
    EXPECT_EQ(requestCodes().front(), kGainPath);
    EXPECT_EQ(pathOf(0), pathBytes({{2400, 0}, {1620, 0}, {1613, block}}));
    EXPECT_EQ(session->getContext(9, static_cast<uint8_t>(1 - block)), other);
  }
}

// List mode looks its FIFO up on the transceiver's FPGA session. Without
// one, every request is refused (-52006) and nothing is sent; a look-up that
// fails otherwise than "not found" is thrown with its own code, named by the
// status that holds it and explained under the builder's name, before the
// list-mode block is opened.
TEST_F(DeviceSessionTest, ListModeNeedsTheFpgaSessionAndExplainsAFailedFifoLookUp) {
  {
    AcqDeviceSession session(makeSubsystemInstance(1, 0), options().c_str());
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    for (int request = 0; request < 2; ++request) {
      const Refusal refused = refusalOf([&] { session.getContext(22, 0); });
      EXPECT_EQ(refused.code, -52006) << request;
      EXPECT_NE(refused.text.find("\"error_constant\":\"vqapalerr_resourceNotFound\""), std::string::npos)
          << refused.text;
    }
    EXPECT_TRUE(requestCodes().empty());
  }
  AcqDeviceSession session(makeSubsystemInstance(1, 0), withBitfile().c_str());
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_FindFifoPrivate", -63195), 0);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  const Refusal refused = refusalOf([&] { session.getContext(22, 0); });
  vqfpgasim_restoreResult("VqFpgaDll_FindFifoPrivate");
  EXPECT_EQ(refused.code, -63195);
  EXPECT_NE(refused.text.find("\"error_constant\":\"fifoFindStatus\""), std::string::npos) << refused.text;
  EXPECT_NE(refused.text.find("\"_getListMode\":\"FindFifoPrivate error when looking up list mode resource.\""),
            std::string::npos)
      << refused.text;
  EXPECT_TRUE(requestCodes().empty());
}

// Self-calibration with an LO resource name reads the LO module from
// "lo"/"pid": missing, not a string, or neither LO module's number, the
// context is refused at the shared parameter-check site. An empty LO
// resource name is no LO module at all.
TEST_F(DeviceSessionTest, SelfCalibrationWithAnLOResourceNameNeedsItsProductIdentifier) {
  struct Case {
    const char* lo;
    bool refused;
  };
  const Case cases[] = {
      {"{\"resourceName\": \"lo0\"}", true},
      {"{\"resourceName\": \"lo0\", \"pid\": 27457}", true},
      {"{\"resourceName\": \"lo0\", \"pid\": \"0\"}", true},
      {"{\"resourceName\": \"lo0\", \"pid\": \"lo\"}", true},
      {"{\"resourceName\": \"\", \"pid\": \"lo\"}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lo);
    AcqDeviceSession session(makeSubsystemInstance(1, 0),
                             options(", \"bitfileName\": \"B.lvbitx\", \"pid\": \"27542\", \"lo\": " +
                                     std::string(c.lo))
                                 .c_str());
    void* object = nullptr;
    const Refusal refused = refusalOf([&] { object = session.getContext(24, 0); });
    if (!c.refused) {
      EXPECT_EQ(refused.code, 0) << refused.text;
      EXPECT_NE(object, nullptr);
      continue;
    }
    EXPECT_EQ(refused.code, -52005);
    EXPECT_NE(refused.text.find("\"file\":\"HALUtilities/ErrorHandling\""), std::string::npos) << refused.text;
    EXPECT_NE(refused.text.find("\"error_constant\":\"vqapalerr_invalidParameter\""), std::string::npos)
        << refused.text;
    EXPECT_NE(refused.text.find("\"component\":\"vq8217hal\""), std::string::npos) << refused.text;
  }
}

// The calibration-input DSP looks its FIFO up on the device's FPGA session;
// a session opened without a bitfile has none to look in, and the context
// is refused (-52002) before anything is sent. With a bitfile the look-up
// and the path request build the session.
TEST_F(DeviceSessionTest, TheCalibrationInputContextNeedsTheFpgaSessionItLooksIn) {
  {
    AcqDeviceSession session(makeSubsystemInstance(1, 0), options().c_str());
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    int32_t code = 0;
    try {
      session.getContext(12, 0);
    } catch (const vqerr::ExceptionBase& error) {
      code = error.status.code;
    }
    EXPECT_EQ(code, -52002);
    EXPECT_TRUE(requestCodes().empty());
  }
  ASSERT_EQ(vqfpgasim_declareFifo("cal.measurement fifo 0", 7, VQFPGASIM_TARGET_TO_HOST, 8), 0);
  AcqDeviceSession session(makeSubsystemInstance(1, 0), withBitfile().c_str());
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  EXPECT_NE(session.getContext(12, 0), nullptr);
  const std::vector<uint32_t> codes = requestCodes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), 0x00204904u);  // the path request, then the session's own
}

TEST_F(DeviceSessionTest, TheDescriptionNamesResourceContextSessionAndClient) {
  AcqDeviceSession session(makeSubsystemInstance(1, 0), options(", \"sessionClientName\": \"host\"").c_str());
  const std::string text = vq8217hal::describeSession(session, "lo0");
  cJSON* parsed = cJSON_Parse(text.c_str());
  ASSERT_NE(parsed, nullptr);
  std::vector<std::string> members;
  for (const cJSON* item = parsed->child; item != nullptr; item = item->next) {
    members.push_back(std::string(item->string) + "=" + item->valuestring);
  }
  cJSON_Delete(parsed);
  EXPECT_EQ(members, (std::vector<std::string>{"Resource Name=lo0", "Device Context=ai/0", "Session ID=uid-1",
                                               "Session Client Name=host"}));
  EXPECT_NE(text.find('\n'), std::string::npos);  // formatted

  AcqDeviceSession none(makeSubsystemInstance(3, 0), options().c_str());
  EXPECT_THROW(vq8217hal::describeSession(none, "x"), std::runtime_error);
}

}  // namespace
