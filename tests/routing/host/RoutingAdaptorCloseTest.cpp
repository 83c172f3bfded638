// Closes made while a routing adaptor call is held in the driver, in a host
// that opens libvq8217hal.so.1 with dlopen: a close lets go of its object when
// it returns unless a call in flight reached that object; a call that reached
// it keeps it until the call returns.
//
// What a close let go of is read from the simulated driver: the device files
// open through it. Only the library's sessions open them, so the count moves
// with what those sessions hold and with nothing the C library, a sanitizer
// or the test itself does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include "tests/sim/SimFixture.h"
#include "tests/support/HalLibrary.h"
#include "tests/support/HostStatus.h"
#include "tests/support/ParkedThreads.h"
#include "vq8217hal_device.h"
#include "vq8217hal_p2p.h"
#include "vq8217hal_rfplat.h"
#include "vq8217hal_routingadaptor.h"
#include "vqsim.h"
#include "vqsim_routing.h"

namespace {

// Driver requests a held call waits in.
constexpr uint32_t kCalculateResetTerminalRequest = 0x0020800B;  // the session's and the iterator's handles
constexpr uint32_t kResetTerminalRequest = 0x0020800A;           // the iterator's handle only
constexpr uint32_t kTemperatureRequest = 0x00204202;

// More threads than the table has blocks (64): with each of them holding
// one, a fresh thread calls without a block.
constexpr int kThreadsHoldingBlocks = 70;

void* closeTestRealloc(void* current, uint64_t size) { return std::realloc(current, size); }

// A JSON string of the text (device paths hold backslashes).
std::string closeTestJson(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') json += '\\';
    json += c;
  }
  return json + "\"";
}

// Device files the library's sessions hold open on the simulated device.
size_t deviceFilesOpen() { return vqsim_openFileCount(); }

// A call run on a thread of its own and held in the driver at its request
// until released; released and joined at the end of the scope in any case.
class HeldCall {
 public:
  template <class Call>
  HeldCall(uint32_t request, Call call) : request_(request) {
    EXPECT_EQ(vqsim_blockRequests(request), 0);
    thread_ = std::thread(std::move(call));
    held_ = vqsim_waitForBlockedRequests(request, 1, 60000) == 0;
  }
  HeldCall(const HeldCall&) = delete;
  HeldCall& operator=(const HeldCall&) = delete;
  ~HeldCall() { release(); }

  // Whether the call reached its request and waits there.
  bool held() const { return held_; }

  // Lets the call return and waits until its thread has ended.
  void release() {
    if (!thread_.joinable()) return;
    EXPECT_EQ(vqsim_releaseRequests(request_), 0);
    thread_.join();
  }

 private:
  uint32_t request_;
  bool held_ = false;
  std::thread thread_;
};

class RoutingAdaptorCloses : public vqtest::SimFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(vqtest::halLibrary(), nullptr) << dlerror();
    SimFixture::SetUp();
    vqtest::HostStatus status;
    session = HAL(vqroco_ra_vq8217hal_createSession)(devicePath.c_str(), &closeTestRealloc, &status);
    ASSERT_NE(session, nullptr) << status.text();
    iterator = HAL(vqroco_ra_vq8217hal_getAllTerminals)(session, &status);
    ASSERT_NE(iterator, nullptr) << status.text();
    ASSERT_FALSE(HAL(vqroco_ra_vq8217hal_TerminalIterator_isEnd)(iterator));
  }

  void TearDown() override {
    if (iterator != nullptr) HAL(vqroco_ra_vq8217hal_TerminalIterator_destroy)(iterator);
    if (session != nullptr) HAL(vqroco_ra_vq8217hal_destroySession)(session);
    EXPECT_EQ(deviceFilesOpen(), 0u) << "device files left open";
    SimFixture::TearDown();
  }

  // Sessions that no held call reached, each checked right after its close
  // returns: a device session on "ai/0", ten more one after the other, and
  // an RF platform object with a peer-to-peer session, both open, closed in
  // turn. Each close leaves the files open that were open before its
  // session was opened.
  void expectUnrelatedClosesLetGo() {
    const std::string deviceOptions = "{\"resourceName\": " + closeTestJson(resourceName) +
                                      ", \"deviceInterfacePath\": " + closeTestJson(devicePath) + "}";
    for (int i = 0; i <= 10; ++i) {
      SCOPED_TRACE(i == 0 ? std::string("the unrelated device session")
                          : "device session " + std::to_string(i) + " of ten more");
      const size_t before = deviceFilesOpen();
      void* device = nullptr;
      EXPECT_EQ(HAL(device_open)(deviceOptions.c_str(), "ai/0", &device), 0);
      EXPECT_GT(deviceFilesOpen(), before) << "the session opened no device file";
      HAL(device_close)(device);
      EXPECT_EQ(deviceFilesOpen(), before) << "the session's device file is still open after device_close returned";
    }

    const size_t before = deviceFilesOpen();
    void* platform = nullptr;
    EXPECT_EQ(HAL(rfplat_open)(devicePath.c_str(), nullptr, &platform), 0);
    const size_t platformFiles = deviceFilesOpen() - before;
    EXPECT_GT(platformFiles, 0u) << "rfplat_open opened no device file";
    const std::string p2pDevice = "{\"deviceInterfacePath\": " + closeTestJson(devicePath) + "}";
    const char* const endpoints = R"({"fpgaSessionHandle": "1", "endpoints": )"
                                  R"([{"name": "e", "direction": "writer", "fifoResourceID": "3", "valid": "1"}]})";
    void* p2p = nullptr;
    EXPECT_EQ(HAL(p2p_open)(p2pDevice.c_str(), endpoints, &p2p), 0);
    const size_t p2pFiles = deviceFilesOpen() - before - platformFiles;
    EXPECT_GT(p2pFiles, 0u) << "p2p_open opened no device file";
    HAL(rfplat_close)(platform);
    EXPECT_EQ(deviceFilesOpen(), before + p2pFiles)
        << "the RF platform object's device file is still open after rfplat_close returned";
    HAL(p2p_close)(p2p);
    EXPECT_EQ(deviceFilesOpen(), before)
        << "the peer-to-peer session's device file is still open after p2p_close returned";
  }

  void* session = nullptr;
  void* iterator = nullptr;
};

// The call a thread R makes and holds in the driver while another thread
// opens and closes sessions that the call did not reach.
struct HeldAdaptorCall {
  const char* name;
  uint32_t request;
  bool twoHandles;     // calculateResetTerminal (the session and the iterator), else resetTerminal
  bool withoutABlock;  // R calls while more threads than the table has blocks hold one each
};

void PrintTo(const HeldAdaptorCall& held, std::ostream* out) { *out << held.name; }

class HeldAdaptorCallCloses : public RoutingAdaptorCloses,
                              public ::testing::WithParamInterface<HeldAdaptorCall> {};

TEST_P(HeldAdaptorCallCloses, ASessionTheCallDidNotReachGoesAtItsClose) {
  const HeldAdaptorCall& held = GetParam();
  vqtest::ParkedThreads parked;
  if (held.withoutABlock) {
    // Each thread's first call on a live handle takes it a block.
    for (int i = 0; i < kThreadsHoldingBlocks; ++i) {
      parked.run([&] { EXPECT_FALSE(HAL(vqroco_ra_vq8217hal_TerminalIterator_isEnd)(iterator)); });
    }
  }
  const size_t baseline = deviceFilesOpen();
  vqtest::HostStatus status;
  uint32_t ticket = 0;
  // R's first call on a live handle: it takes a block where one is free.
  HeldCall call(held.request, [&] {
    if (held.twoHandles) {
      ticket = HAL(vqroco_ra_vq8217hal_TerminalIterator_calculateResetTerminal)(session, iterator, "default", &status);
    } else {
      HAL(vqroco_ra_vq8217hal_TerminalIterator_resetTerminal)(iterator, "default", &status);
    }
  });
  ASSERT_TRUE(call.held()) << "the call never reached its driver request";

  expectUnrelatedClosesLetGo();

  call.release();
  EXPECT_EQ(status.code(), 0) << status.text();
  if (held.twoHandles) {
    // The driver's answer: the ticket of the reset route it made.
    EXPECT_EQ(vqsim_routingRoute(resourceName.c_str(), ticket, nullptr, nullptr, nullptr), 0) << "ticket " << ticket;
  }
  EXPECT_EQ(deviceFilesOpen(), baseline);
  // The adaptor's session and iterator still answer.
  EXPECT_FALSE(HAL(vqroco_ra_vq8217hal_TerminalIterator_isEnd)(iterator));
}

INSTANTIATE_TEST_SUITE_P(
    HeldCalls, HeldAdaptorCallCloses,
    ::testing::Values(HeldAdaptorCall{"TwoHandleCall", kCalculateResetTerminalRequest, true, false},
                      HeldAdaptorCall{"OneHandleCall", kResetTerminalRequest, false, false},
                      HeldAdaptorCall{"TwoHandleCallWithoutABlock", kCalculateResetTerminalRequest, true, true}),
    [](const ::testing::TestParamInfo<HeldAdaptorCall>& instance) { return instance.param.name; });

// The close of the object a held call runs on: the handle is refused at
// once, the object and its device file stay until the call returns, and the
// call ends as if nothing had happened.
TEST_F(RoutingAdaptorCloses, APlatformClosedUnderAHeldCallGoesWhenTheCallReturns) {
  const size_t before = deviceFilesOpen();
  void* platform = nullptr;
  ASSERT_EQ(HAL(rfplat_open)(devicePath.c_str(), nullptr, &platform), 0);
  const size_t open = deviceFilesOpen();
  ASSERT_GT(open, before);
  double celsius = 0.0;
  int32_t code = 1;
  HeldCall call(kTemperatureRequest, [&] { code = HAL(rfplat_getTemperature)(platform, "fpga", 0, &celsius); });
  if (!call.held()) {
    call.release();
    HAL(rfplat_close)(platform);
    FAIL() << "the call never reached its driver request";
  }

  HAL(rfplat_close)(platform);
  EXPECT_EQ(deviceFilesOpen(), open) << "the device file was closed under the call";
  double refused = 0.0;
  EXPECT_EQ(HAL(rfplat_getTemperature)(platform, "fpga", 0, &refused), -52005);
  EXPECT_EQ(deviceFilesOpen(), open);

  call.release();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(celsius, 25.0);
  EXPECT_EQ(deviceFilesOpen(), before) << "the device file is still open after the call returned";
}

}  // namespace
