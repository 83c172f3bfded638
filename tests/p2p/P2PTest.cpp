// The p2p_ family over the simulated driver's peer-to-peer endpoints: opened
// from the endpoint text of a device session (context 17), and from
// endpoint texts a test writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "p2p/P2PHALImpl/P2PHALSession.h"
#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/support/ThrownErrors.h"
#include "vq8217hal_device.h"
#include "vq8217hal_p2p.h"
#include "vqfpgasim.h"
#include "vqsim.h"
#include "vqsim_fifo.h"
#include "vqsim_p2p.h"

namespace {

using vqtest::jsonText;

constexpr int32_t kInvalid = -52005;
constexpr const char* kAcqFifo = "p2p.acq.fifo.I16.width 16.depth 16k";
constexpr uint32_t kAcqFifoNumber = 3;

class P2PTest : public vqtest::FpgaSimFixture {
 protected:
  void TearDown() override {
    p2p_close(p2p);
    device_close(device);
    FpgaSimFixture::TearDown();
  }

  std::string deviceText() const { return "{\"deviceInterfacePath\": " + jsonText(devicePath) + "}"; }

  // A description of endpoints (name, direction, FIFO, valid) on FPGA session 1.
  static std::string endpointText(const std::string& items, const std::string& handle = "\"1\"") {
    return "{\"fpgaSessionHandle\": " + handle + ", \"endpoints\": [" + items + "]}";
  }
  static std::string item(const char* direction, const char* valid = "1", const char* fifo = "3") {
    return std::string("{\"name\": \"e\", \"direction\": \"") + direction + "\", \"fifoResourceID\": \"" + fifo +
           "\", \"valid\": \"" + valid + "\"}";
  }

  int32_t openWith(const std::string& endpoints) {
    p2p_close(p2p);
    p2p = nullptr;
    return p2p_open(deviceText().c_str(), endpoints.c_str(), &p2p);
  }

  // The FPGA interface library's session that the device session uses: the
  // one session that the calls to its stand-in name (the stand-in numbers
  // sessions on over the process's life, through every reset); 0 when they
  // name none or several.
  static uint32_t fpgaSessionInUse() {
    std::set<uint32_t> named;
    for (size_t i = 0; i < vqfpgasim_callLogSize(); ++i) {
      uint32_t session = 0;
      if (vqfpgasim_callLogEntry(i, nullptr, 0, &session, nullptr) == 0 && session != 0) named.insert(session);
    }
    return named.size() == 1 ? *named.begin() : 0;
  }

  // Requests of the peer-to-peer group so far.
  static size_t p2pRequests() {
    size_t count = 0;
    for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
      uint32_t code = 0;
      EXPECT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
      count += (code & 0xFFFF00u) == 0x204E00u ? 1 : 0;
    }
    return count;
  }

  void* device = nullptr;
  void* p2p = nullptr;
};

TEST_F(P2PTest, OpensTheDeviceSessionsEndpointAndDrivesTheSource) {
  ASSERT_EQ(vqsim_fifoDeclare(kAcqFifo, kAcqFifoNumber, VQSIM_FIFO_TARGET_TO_HOST, 2), 0);
  char members[2048] = {};
  ASSERT_EQ(vqsim_sessionOptions(resourceName.c_str(), "p2p-1", members, sizeof members), 0);
  ASSERT_EQ(device_open((std::string("{") + members + "}").c_str(), "ai/0", &device), 0);
  void* text = nullptr;
  ASSERT_EQ(device_getContext(device, DEVICE_CONTEXT_P2P_ENDPOINTS, 0, &text), 0);
  ASSERT_EQ(p2p_open(deviceText().c_str(), static_cast<const char*>(text), &p2p), 0);

  uint64_t count = 0;
  ASSERT_EQ(p2p_getNumEndpointsAvailable(p2p, &count), 0);
  EXPECT_EQ(count, 1u);
  uint8_t valid = 0;
  ASSERT_EQ(p2p_isEndpointValid(p2p, 0, &valid), 0);
  EXPECT_EQ(valid, 1);
  // The FPGA interface library's endpoint of the FIFO: the device session's
  // FPGA session, FIFO 3.
  const uint32_t fpgaSession = fpgaSessionInUse();
  ASSERT_NE(fpgaSession, 0u);
  uint32_t endpoint = 0;
  ASSERT_EQ(p2p_getEndpointHandle(p2p, 0, &endpoint), 0);
  EXPECT_EQ(endpoint, (fpgaSession << 16) | 0x8000u | kAcqFifoNumber);

  ASSERT_EQ(p2p_setEnabled(p2p, 0, 5), 0);
  ASSERT_EQ(p2p_setOnboardMemoryEnabled(p2p, 1), 0);
  ASSERT_EQ(p2p_initiateSource(p2p), 0);
  vqsim_P2pEndpoint state{};
  ASSERT_EQ(vqsim_p2pEndpoint(resourceName.c_str(), 0, &state), 0);
  EXPECT_TRUE(state.enabled);
  EXPECT_EQ(state.direction, 0u);  // a writer
  uint32_t running = 0;
  ASSERT_EQ(p2p_checkAcquisitionStatus(p2p, &running), 0);
  EXPECT_EQ(running, 1u);

  ASSERT_EQ(vqsim_p2pSetCounters(resourceName.c_str(), 0, 4096, 512, true), 0);
  uint64_t value = 0;
  ASSERT_EQ(p2p_getSamplesTransferred(p2p, 0, &value), 0);
  EXPECT_EQ(value, 4096u);
  ASSERT_EQ(p2p_getSamplesInEndpoint(p2p, 0, &value), 0);
  EXPECT_EQ(value, 512u);
  ASSERT_EQ(p2p_getMostSamplesInSource(p2p, 0, &value), 0);
  EXPECT_EQ(value, 16384u);
  ASSERT_EQ(p2p_getEndpointSize(p2p, 0, &value), 0);
  EXPECT_EQ(value, 16384u);
  uint32_t overflowed = 0;
  ASSERT_EQ(p2p_getHasOverflowed(p2p, 0, &overflowed), 0);
  EXPECT_EQ(overflowed, 1u);
  ASSERT_EQ(p2p_abortSource(p2p), 0);
  ASSERT_EQ(p2p_checkAcquisitionStatus(p2p, &running), 0);
  EXPECT_EQ(running, 0u);
}

TEST_F(P2PTest, SinkOperationsNeedAReaderAndSourceReadsAWriter) {
  ASSERT_EQ(openWith(endpointText(item("writer") + ", " + item("reader", "0"))), 0);
  uint8_t valid = 9;
  ASSERT_EQ(p2p_isEndpointValid(p2p, 1, &valid), 0);
  EXPECT_EQ(valid, 0);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  uint64_t value = 9;
  const uint64_t level = 100;
  // Refused before any request; the outputs are 0.
  EXPECT_EQ(p2p_getSpaceAvailableInSink(p2p, 0, &value), kInvalid);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(p2p_getSampleQuantum(p2p, 0, &value), kInvalid);
  EXPECT_EQ(p2p_setNumberOfSamplesToRead(p2p, 0, 10), kInvalid);
  EXPECT_EQ(p2p_programEndpointFullnessTrigger(p2p, 0, &level), kInvalid);
  EXPECT_EQ(p2p_getSamplesTransferred(p2p, 1, &value), kInvalid);
  EXPECT_EQ(p2p_getEndpointSize(p2p, 2, &value), kInvalid);  // index = count
  EXPECT_EQ(p2p_setEnabled(p2p, 2, 1), kInvalid);
  EXPECT_EQ(p2p_programEndpointFullnessTrigger(p2p, 1, nullptr), kInvalid);
  EXPECT_EQ(p2pRequests(), 0u);

  ASSERT_EQ(p2p_getEndpointSize(p2p, 1, &value), 0);  // sends the reader's direction
  EXPECT_EQ(value, 32768u);
  ASSERT_EQ(p2p_setNumberOfSamplesToRead(p2p, 1, 1000), 0);
  ASSERT_EQ(p2p_programEndpointFullnessTrigger(p2p, 1, &level), 0);
  ASSERT_EQ(p2p_setNumberOfSamplesToWrite(p2p, 77), 0);
  ASSERT_EQ(p2p_getSampleQuantum(p2p, 1, &value), 0);
  EXPECT_EQ(value, 4u);
  vqsim_P2pEndpoint state{};
  ASSERT_EQ(vqsim_p2pEndpoint(resourceName.c_str(), 1, &state), 0);
  EXPECT_EQ(state.samplesToRead, 1000u);
  EXPECT_EQ(state.fullnessLevel, 100u);

  ASSERT_EQ(p2p_setOnboardMemoryEnabled(p2p, 1), 0);
  ASSERT_EQ(p2p_initiateSink(p2p), 0);
  uint32_t result = 9;
  uint32_t flag = 9;
  ASSERT_EQ(p2p_checkGenerationStatus(p2p, &result, &flag), 0);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(flag, 1u);  // the flag the kernel gave back
  EXPECT_EQ(p2p_checkGenerationStatus(p2p, &result, nullptr), kInvalid);
  ASSERT_EQ(p2p_abortSink(p2p), 0);
  vqsim_P2pState device{};
  ASSERT_EQ(vqsim_p2pState(resourceName.c_str(), &device), 0);
  EXPECT_FALSE(device.sinkRunning);
  EXPECT_EQ(device.samplesToWrite, 77u);
}

TEST_F(P2PTest, RequestBlocksAndKernelStatusesFollowTheDriversLayout) {
  ASSERT_EQ(openWith(endpointText(item("reader"))), 0);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  uint64_t value = 0;
  ASSERT_EQ(p2p_getEndpointSize(p2p, 0, &value), 0);
  uint32_t code = 0;
  uint8_t in[16] = {};
  size_t inSize = 0;
  size_t outSize = 0;
  ASSERT_EQ(vqsim_requestLogEntry(0, &code, in, sizeof in, &inSize, &outSize), 0);
  EXPECT_EQ(code, 0x204E06u);
  EXPECT_EQ(inSize, 12u);
  EXPECT_EQ(outSize, 16u);
  EXPECT_EQ(in[4], 1);  // the reader's direction

  ASSERT_EQ(vqsim_setKernelStatus(0x204E0B, -50400), 0);
  EXPECT_EQ(p2p_getSampleQuantum(p2p, 0, &value), -50400);
  ASSERT_EQ(vqsim_setKernelStatus(0x204E13, 17), 0);
  EXPECT_EQ(p2p_setNumberOfSamplesToWrite(p2p, 1), 17);  // a warning is passed on
}

TEST_F(P2PTest, BadDescriptionsFailAndTheSessionAnswersOnlyErrors) {
  struct Case {
    const char* what;
    std::string endpoints;
  };
  const Case cases[] = {
      {"not JSON", "{"},
      {"no handle", "{\"endpoints\": []}"},
      {"handle 0", endpointText("", "\"0\"")},
      {"handle not a text", endpointText("", "1")},
      {"handle not a number", endpointText("", "\"one\"")},
      {"no endpoints", "{\"fpgaSessionHandle\": \"1\"}"},
      {"endpoints not an array", "{\"fpgaSessionHandle\": \"1\", \"endpoints\": {}}"},
      {"member missing", endpointText("{\"name\": \"e\", \"direction\": \"reader\", \"valid\": \"1\"}")},
      {"handle 0 once kept in 32 bits", endpointText(item("reader"), "\"0x100000000\"")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(openWith(c.endpoints), kInvalid);
    EXPECT_NE(p2p, nullptr);  // stored all the same, to be closed
    EXPECT_EQ(p2p_initiateSource(p2p), -52010);  // no proxy
  }
  // A direction in another letter case: listed as a writer, without a proxy.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  EXPECT_EQ(openWith(endpointText(item("Reader"))), kInvalid);
  uint64_t count = 0;
  ASSERT_EQ(p2p_getNumEndpointsAvailable(p2p, &count), 0);
  EXPECT_EQ(count, 1u);
  uint64_t value = 0;
  EXPECT_EQ(p2p_getSamplesInEndpoint(p2p, 0, &value), -52010);
  EXPECT_EQ(p2pRequests(), 0u);

  // Numbers are read as strtoull reads them: blanks before and text after
  // the number do not matter.
  for (const char* handleText : {"\" 12abc\"", "\"+7\""}) {
    EXPECT_EQ(openWith(endpointText(item("writer", "1", "5 FIFO"), handleText)), 0) << handleText;
    ASSERT_EQ(p2p_getNumEndpointsAvailable(p2p, &count), 0);
    EXPECT_EQ(count, 1u);
  }

  // The handle and the FIFO number are 32-bit fields: the largest 32-bit
  // values are taken as they are, and a number beyond 32 bits, a negative one
  // or one too large for strtoull is kept in 32 bits as it comes (only a
  // handle that becomes 0 is refused, above).
  const std::pair<const char*, const char*> numbers[] = {
      {"4294967295", "0xFFFFFFFF"}, {"0x100000001", "0x100000003"}, {"-1", "-1"},
      {"99999999999999999999999", "99999999999999999999999"}};
  for (const auto& [handleText, fifoText] : numbers) {
    EXPECT_EQ(openWith(endpointText(item("reader", "1", fifoText), std::string("\"") + handleText + "\"")), 0)
        << handleText;
    ASSERT_EQ(p2p_getNumEndpointsAvailable(p2p, &count), 0);
    EXPECT_EQ(count, 1u);
  }

  // A hexadecimal handle; an empty list opens with a proxy and no endpoints.
  EXPECT_EQ(openWith(endpointText("", "\"0x10\"")), 0);
  ASSERT_EQ(p2p_getNumEndpointsAvailable(p2p, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(p2p_getEndpointSize(p2p, 0, &value), kInvalid);
  EXPECT_EQ(p2p_initiateSink(p2p), 0);

  // Without a device path the proxy's open fails as an open of the null
  // path does (EFAULT); a path that names no file is not found.
  const auto openOn = [&](const char* deviceDescription) {
    p2p_close(p2p);
    p2p = nullptr;
    return p2p_open(deviceDescription, endpointText("").c_str(), &p2p);
  };
  EXPECT_EQ(openOn("{}"), -52008);
  EXPECT_EQ(openOn("{\"deviceInterfacePath\": 5}"), -52008);
  EXPECT_EQ(openOn("{\"deviceInterfacePath\": \"/nonexistent/vq\"}"), -52006);
}

TEST_F(P2PTest, PointersAndHandlesAreCheckedFirst) {
  void* handle = nullptr;
  EXPECT_EQ(p2p_open(deviceText().c_str(), endpointText("").c_str(), nullptr), kInvalid);
  EXPECT_EQ(p2p_open(nullptr, endpointText("").c_str(), &handle), kInvalid);
  EXPECT_EQ(p2p_open(deviceText().c_str(), nullptr, &handle), kInvalid);
  EXPECT_EQ(handle, nullptr);
  uint64_t value = 5;
  EXPECT_EQ(p2p_getNumEndpointsAvailable(nullptr, &value), kInvalid);
  EXPECT_EQ(p2p_getNumEndpointsAvailable(p2p, nullptr), kInvalid);
  EXPECT_EQ(p2p_abortSink(nullptr), kInvalid);

  // The handle variable's old content is not looked at: an open over a
  // stale value stores the new session.
  void* stale = reinterpret_cast<void*>(uintptr_t{0x1234});
  ASSERT_EQ(p2p_open(deviceText().c_str(), endpointText(item("writer")).c_str(), &stale), 0);
  ASSERT_EQ(p2p_getNumEndpointsAvailable(stale, &value), 0);
  EXPECT_EQ(value, 1u);
  p2p_close(stale);

  ASSERT_EQ(openWith(endpointText(item("writer"))), 0);
  void* closed = p2p;
  p2p_close(closed);
  p2p = nullptr;
  EXPECT_EQ(p2p_getNumEndpointsAvailable(closed, &value), kInvalid);
  p2p_close(nullptr);
}

// Refusals name, as their file, the source unit they belong to: the exported
// family for its pointer checks (raised under the export), the session for
// its description and endpoint checks (left in the session's status).
TEST_F(P2PTest, RefusalsNameTheirSourceUnit) {
  ASSERT_EQ(openWith(endpointText(item("writer"))), 0);
  struct ExportCase {
    const char* what;
    std::function<int32_t()> run;
  };
  const ExportCase exports[] = {
      {"open without a handle address",
       [&] { return p2p_open(deviceText().c_str(), endpointText("").c_str(), nullptr); }},
      {"count without an output", [&] { return p2p_getNumEndpointsAvailable(p2p, nullptr); }},
      {"trigger without a level", [&] { return p2p_programEndpointFullnessTrigger(p2p, 0, nullptr); }},
  };
  for (const ExportCase& c : exports) {
    SCOPED_TRACE(c.what);
    vqtest::ThrownErrors thrown;
    EXPECT_EQ(c.run(), kInvalid);
    ASSERT_EQ(thrown.texts().size(), 1u);
    EXPECT_EQ(thrown.first("file"), "P2PHALImpl/P2PHALImpl") << thrown.texts().front();
    EXPECT_EQ(thrown.first("component"), "vq8217hal");
    EXPECT_EQ(thrown.first("error_constant"), "vqapalerr_invalidParameter");
  }

  using Step = void (*)(p2phal::p2pHALSession& session, nVQAPALS100::tStatus& status);
  struct SessionCase {
    const char* what;
    std::string description;
    Step step;  // after a construction that succeeded
  };
  const SessionCase sessions[] = {
      {"session handle 0", endpointText(item("writer"), "\"0\""), nullptr},
      {"direction of another case", endpointText(item("Reader")), nullptr},
      {"sink read on a writer", endpointText(item("writer")),
       [](p2phal::p2pHALSession& s, nVQAPALS100::tStatus& status) { s.getSpaceAvailableInSink(0, status); }},
      {"index past the end", endpointText(item("reader")),
       [](p2phal::p2pHALSession& s, nVQAPALS100::tStatus& status) { s.isEndpointValid(1, status); }},
  };
  for (const SessionCase& c : sessions) {
    SCOPED_TRACE(c.what);
    nVQAPALS100::tStatus status;
    p2phal::p2pHALSession session(devicePath.c_str(), c.description.c_str(), status);
    if (c.step != nullptr) {
      ASSERT_EQ(status.code, 0);
      c.step(session, status);
    }
    EXPECT_EQ(status.code, kInvalid);
    EXPECT_STREQ(status.file, "P2PHALImpl/P2PHALSession");
    EXPECT_STREQ(status.component, "vq8217hal");
  }
}

}  // namespace
