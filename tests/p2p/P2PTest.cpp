// The p2p_ family over the simulated driver's peer-to-peer endpoints: opened
// from the endpoint text of a device session (context 17), and from
// endpoint texts a test writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "p2p/P2PHALImpl/P2PHALSession.h"
#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "vq8217hal_device.h"
#include "vq8217hal_p2p.h"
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

// Every export that takes a handle, each on the endpoint of the direction it
// needs in a session of a writer (0) and a reader (1) endpoint.
struct Export {
  const char* name;
  std::function<int32_t(void*)> call;
};

std::vector<Export> everyExport() {
  static uint64_t value = 0;
  static uint32_t word = 0;
  static uint8_t byte = 0;
  static const uint64_t level = 8;
  return {
      {"getNumEndpointsAvailable", [](void* h) { return p2p_getNumEndpointsAvailable(h, &value); }},
      {"isEndpointValid", [](void* h) { return p2p_isEndpointValid(h, 0, &byte); }},
      {"setEnabled", [](void* h) { return p2p_setEnabled(h, 0, 1); }},
      {"getEndpointSize", [](void* h) { return p2p_getEndpointSize(h, 1, &value); }},
      {"setOnboardMemoryEnabled", [](void* h) { return p2p_setOnboardMemoryEnabled(h, 1); }},
      {"getMostSamplesInSource", [](void* h) { return p2p_getMostSamplesInSource(h, 0, &value); }},
      {"getHasOverflowed", [](void* h) { return p2p_getHasOverflowed(h, 0, &word); }},
      {"getSamplesTransferred", [](void* h) { return p2p_getSamplesTransferred(h, 0, &value); }},
      {"getSamplesInEndpoint", [](void* h) { return p2p_getSamplesInEndpoint(h, 0, &value); }},
      {"initiateSource", [](void* h) { return p2p_initiateSource(h); }},
      {"checkAcquisitionStatus", [](void* h) { return p2p_checkAcquisitionStatus(h, &word); }},
      {"abortSource", [](void* h) { return p2p_abortSource(h); }},
      {"setNumberOfSamplesToWrite", [](void* h) { return p2p_setNumberOfSamplesToWrite(h, 64); }},
      {"initiateSink", [](void* h) { return p2p_initiateSink(h); }},
      {"checkGenerationStatus", [](void* h) { return p2p_checkGenerationStatus(h, &word, &word); }},
      {"abortSink", [](void* h) { return p2p_abortSink(h); }},
      {"getSpaceAvailableInSink", [](void* h) { return p2p_getSpaceAvailableInSink(h, 1, &value); }},
      {"getMostSpaceAvailableInSink", [](void* h) { return p2p_getMostSpaceAvailableInSink(h, 1, &value); }},
      {"getSampleQuantum", [](void* h) { return p2p_getSampleQuantum(h, 1, &value); }},
      {"setNumberOfSamplesToRead", [](void* h) { return p2p_setNumberOfSamplesToRead(h, 1, 32); }},
      {"programEndpointFullnessTrigger", [](void* h) { return p2p_programEndpointFullnessTrigger(h, 1, &level); }},
  };
}

// The exports that make no kernel request: the count and the valid flag.
constexpr size_t kLocalExports = 2;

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
  // The FPGA interface library's endpoint of the FIFO: session 1, FIFO 3.
  uint32_t endpoint = 0;
  ASSERT_EQ(p2p_getEndpointHandle(p2p, 0, &endpoint), 0);
  EXPECT_EQ(endpoint, (1u << 16) | 0x8000u | kAcqFifoNumber);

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
      {"FIFO beyond 32 bits", endpointText(item("reader", "1", "0x100000000"))},
      {"handle beyond 32 bits", endpointText(item("reader"), "\"0x100000001\"")},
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

  // The handle and the FIFO number are 32-bit fields: a text beyond 32 bits
  // (refused above) would name another object once cut; the largest 32-bit
  // values are taken as they are.
  EXPECT_EQ(openWith(endpointText(item("reader", "1", "0xFFFFFFFF"), "\"4294967295\"")), 0);
  ASSERT_EQ(p2p_getNumEndpointsAvailable(p2p, &count), 0);
  EXPECT_EQ(count, 1u);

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

// The handle p2p_open stores is the address of the session it made: one value
// per session, the same for every call until the session is closed.
TEST_F(P2PTest, TheHandleIsTheSessionsAddress) {
  void* one = nullptr;
  void* two = nullptr;
  ASSERT_EQ(p2p_open(deviceText().c_str(), endpointText(item("writer")).c_str(), &one), 0);
  ASSERT_EQ(p2p_open(deviceText().c_str(), endpointText(item("writer") + ", " + item("reader", "0")).c_str(), &two),
            0);
  EXPECT_NE(one, two);
  // The session itself answers at the handle's address.
  nVQAPALS100::tStatus status;
  EXPECT_EQ(static_cast<p2phal::p2pHALSession*>(one)->getNumEndpointsAvailable(status), 1u);
  EXPECT_EQ(static_cast<p2phal::p2pHALSession*>(two)->getNumEndpointsAvailable(status), 2u);
  EXPECT_FALSE(static_cast<p2phal::p2pHALSession*>(two)->isEndpointValid(1, status));
  EXPECT_EQ(status.code, 0);
  // Calls leave the handle as it is; it keeps naming its own session.
  void* const kept = two;
  for (const Export& e : everyExport()) {
    e.call(two);
  }
  uint64_t count = 0;
  ASSERT_EQ(p2p_getNumEndpointsAvailable(kept, &count), 0);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(p2p_getNumEndpointsAvailable(one, &count), 0);
  EXPECT_EQ(count, 1u);
  p2p_close(one);
  p2p_close(two);
}

// A handle that names no open session (closed, or never stored by p2p_open)
// is refused by every export before anything is sent or written, and closing
// it does nothing; a live handle beside it gets every export's own answer.
TEST_F(P2PTest, OnlyOpenSessionsAnswer) {
  ASSERT_EQ(openWith(endpointText(item("writer") + ", " + item("reader"))), 0);
  void* closed = nullptr;
  ASSERT_EQ(p2p_open(deviceText().c_str(), endpointText(item("writer") + ", " + item("reader")).c_str(), &closed), 0);
  p2p_close(closed);
  int notASession = 0;
  const std::pair<const char*, void*> refused[] = {
      {"closed", closed},
      {"a variable's address", &notASession},
      {"inside a live session", static_cast<char*>(p2p) + 8},
      {"a made-up value", reinterpret_cast<void*>(uintptr_t{0x5A00000000100001})},
  };
  const size_t filesOpen = vqsim_openFileCount();
  for (const auto& [what, handle] : refused) {
    SCOPED_TRACE(what);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    uint64_t value = 7;
    EXPECT_EQ(p2p_getSamplesTransferred(handle, 0, &value), kInvalid);
    EXPECT_EQ(value, 7u);  // not written
    for (const Export& e : everyExport()) {
      EXPECT_EQ(e.call(handle), kInvalid) << e.name;
    }
    EXPECT_EQ(p2pRequests(), 0u);
    p2p_close(handle);  // nothing to close
    EXPECT_EQ(vqsim_openFileCount(), filesOpen);
  }

  // The live session was left alone and answers each export as before.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  const std::vector<Export> exports = everyExport();
  for (const Export& e : exports) {
    EXPECT_EQ(e.call(p2p), 0) << e.name;
  }
  EXPECT_EQ(p2pRequests(), exports.size() - kLocalExports);
  vqsim_P2pState state{};
  ASSERT_EQ(vqsim_p2pState(resourceName.c_str(), &state), 0);
  EXPECT_EQ(state.samplesToWrite, 64u);
}

// A close while another thread's call is in the session refuses the handle at
// once but keeps the session (and its device file) until that call returns;
// meanwhile other sessions open, answer and close.
TEST_F(P2PTest, AClosedSessionStaysForTheCallInIt) {
  constexpr uint32_t kInitiateSource = 0x204E04;
  const size_t filesBefore = vqsim_openFileCount();
  ASSERT_EQ(openWith(endpointText(item("writer"))), 0);
  void* const busy = p2p;
  EXPECT_EQ(vqsim_openFileCount(), filesBefore + 1);

  ASSERT_EQ(vqsim_blockRequests(kInitiateSource), 0);
  int32_t inFlight = 1;
  std::thread caller([&] { inFlight = p2p_initiateSource(busy); });
  ASSERT_EQ(vqsim_waitForBlockedRequests(kInitiateSource, 1, 10000), 0);
  p2p_close(busy);
  p2p = nullptr;
  uint64_t value = 0;
  EXPECT_EQ(p2p_getNumEndpointsAvailable(busy, &value), kInvalid);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore + 1);  // still the session's

  // The family goes on meanwhile.
  void* other = nullptr;
  ASSERT_EQ(p2p_open(deviceText().c_str(), endpointText(item("reader")).c_str(), &other), 0);
  ASSERT_EQ(p2p_getEndpointSize(other, 0, &value), 0);
  EXPECT_EQ(value, 32768u);
  p2p_close(other);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore + 1);

  ASSERT_EQ(vqsim_releaseRequests(kInitiateSource), 0);
  caller.join();
  EXPECT_EQ(inFlight, 0);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);  // gone with the call
  vqsim_P2pState state{};
  ASSERT_EQ(vqsim_p2pState(resourceName.c_str(), &state), 0);
  EXPECT_TRUE(state.sourceRunning);
}

// At the process's end the library refuses every peer-to-peer handle from
// its own end on, and a session the host left open stays as it was (its
// device file open). Run in a child process (this executable started again
// with the variable set), where nothing opened a session before.
constexpr const char* kExitChildVariable = "VQ_P2P_EXIT_CHILD";
void* gLeftOpen = nullptr;
size_t gFilesOpen = 0;

// Registered before the first session, so it runs after the library's end.
void checkAfterTheLibrarysEnd() {
  int failed = 0;
  uint64_t count = 0;
  if (p2p_getNumEndpointsAvailable(gLeftOpen, &count) != kInvalid) failed |= 1;
  p2p_close(gLeftOpen);  // refused as well: nothing is freed
  if (vqsim_openFileCount() != gFilesOpen) failed |= 2;
  _exit(failed);
}

TEST(P2PExitChild, EndsWithASessionOpen) {
  if (std::getenv(kExitChildVariable) == nullptr) GTEST_SKIP() << "runs only in the child of the exit test";
  char name[64] = {};
  char path[512] = {};
  if (vqsim_reset() != 0 || vqsim_defaultDevice(name, sizeof name, path, sizeof path) != 0) _exit(10);
  // The simulated device file once, so that what it builds outlives the check.
  const int file = ::open(path, O_RDWR | O_CLOEXEC);
  if (file < 0) _exit(11);
  ::close(file);
  (void)vqsim_openFileCount();
  std::atexit(checkAfterTheLibrarysEnd);
  const std::string device = "{\"deviceInterfacePath\": " + jsonText(path) + "}";
  const std::string endpoints = R"({"fpgaSessionHandle": "1", "endpoints": [)"
                                R"({"name": "e", "direction": "writer", "fifoResourceID": "3", "valid": "1"}]})";
  if (p2p_open(device.c_str(), endpoints.c_str(), &gLeftOpen) != 0) _exit(12);
  uint64_t count = 0;
  if (p2p_getNumEndpointsAvailable(gLeftOpen, &count) != 0 || count != 1) _exit(13);
  gFilesOpen = vqsim_openFileCount();
  std::exit(0);
}

TEST(P2PExit, HandlesAreRefusedAfterTheLibrarysEndAndSessionsStay) {
  std::vector<std::string> environment;
  for (char** item = environ; *item != nullptr; ++item) environment.emplace_back(*item);
  environment.emplace_back(std::string(kExitChildVariable) + "=1");
  std::vector<char*> envp;
  for (std::string& item : environment) envp.push_back(item.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=P2PExitChild.EndsWithASessionOpen";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
