// Peer-to-peer streaming under allocation failure: the p2p_ family opened on
// the endpoints that an acquisition device session describes, its endpoint
// enabled, the source started, read and stopped, and the session closed.
// An open refused for memory leaves a handle that only needs closing (or
// none), and the open made again succeeds; afterwards no device file is
// left open, and a replay on a fresh session gives the endpoints, their
// handles and the driver's streaming state that the run's steps left.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/alloc/Sweep.h"
#include "vq8217hal_p2p.h"
#include "vqsim_fifo.h"
#include "vqsim_p2p.h"

// (The sweep files are built as one unit: each keeps its names apart.)
namespace {
namespace p2p {

using namespace vqtest::sweep;

constexpr const char* kAcqFifo = "p2p.acq.fifo.I16.width 16.depth 16k";
constexpr uint32_t kAcqFifoNumber = 3;

class P2PSweep : public AllocationSweep {
 protected:
  std::string deviceText() const { return "{\"deviceInterfacePath\": \"" + jsonEscaped(devicePath) + "\"}"; }

  void declareFifo() {
    const int32_t declared = vqsim_fifoDeclare(kAcqFifo, kAcqFifoNumber, VQSIM_FIFO_TARGET_TO_HOST, 2);
    ASSERT_TRUE(declared == 0 || declared == -EEXIST) << declared;
  }

  // The FPGA session a device session's endpoint text names.
  static uint32_t fpgaSessionOf(const char* text) {
    const char* member = std::strstr(text, "\"fpgaSessionHandle\":\"");
    return member != nullptr ? static_cast<uint32_t>(std::strtoul(member + 21, nullptr, 10)) : 0;
  }

  // The driver's state of the device's streaming and of endpoint 0.
  std::string driverState() const {
    vqsim_P2pState state{};
    vqsim_P2pEndpoint endpoint{};
    const int32_t read = vqsim_p2pState(resourceName.c_str(), &state);
    const int32_t readEndpoint = vqsim_p2pEndpoint(resourceName.c_str(), 0, &endpoint);
    return "driver " + std::to_string(read) + " onboard " + std::to_string(state.onboardMemory) + " source " +
           std::to_string(state.sourceRunning) + ", endpoint " + std::to_string(readEndpoint) + " enabled " +
           std::to_string(endpoint.enabled) + " direction " + std::to_string(endpoint.direction);
  }
};

TEST_F(P2PSweep, EndpointsOfADeviceSessionAndTheSourceStream) {
  size_t filesBefore = 0;
  Plan plan;
  plan.family = alloc::Family::kWithMalloc;
  plan.afterEach = [&] { EXPECT_EQ(vqsim_openFileCount(), filesBefore) << "device files left open"; };
  plan.replay = [&] {
    std::string seen;
    void* device = nullptr;
    HAL(device_open)(options.c_str(), "ai/0", &device);
    void* text = nullptr;
    HAL(device_getContext)(device, DEVICE_CONTEXT_P2P_ENDPOINTS, 0, &text);
    void* session = nullptr;
    seen += "open " + std::to_string(HAL(p2p_open)(deviceText().c_str(), static_cast<const char*>(text), &session));
    uint64_t count = 0;
    uint8_t valid = 0;
    uint32_t endpoint = 0;
    seen += ", count " + std::to_string(HAL(p2p_getNumEndpointsAvailable)(session, &count)) + " " +
            std::to_string(count);
    seen += ", valid " + std::to_string(HAL(p2p_isEndpointValid)(session, 0, &valid)) + " " + std::to_string(valid);
    // An endpoint names the FPGA library's session, whose number the
    // library hands out and never gives again: the replay tells whether it
    // is the device session's, and the FIFO part as it is.
    seen += ", endpoint " + std::to_string(HAL(p2p_getEndpointHandle)(session, 0, &endpoint)) + " " +
            std::to_string(endpoint & 0xFFFFu) + " of the device's FPGA session " +
            std::to_string(text != nullptr && fpgaSessionOf(static_cast<const char*>(text)) == endpoint >> 16);
    seen += ", enable " + std::to_string(HAL(p2p_setEnabled)(session, 0, 1));
    seen += ", initiate " + std::to_string(HAL(p2p_initiateSource)(session));
    seen += ", " + driverState();
    seen += ", abort " + std::to_string(HAL(p2p_abortSource)(session));
    seen += ", disable " + std::to_string(HAL(p2p_setEnabled)(session, 0, 0));
    HAL(p2p_close)(session);
    HAL(device_close)(device);
    seen += ", " + driverState();
    seen += ", files " + std::to_string(vqsim_openFileCount() - filesBefore);
    return seen;
  };
  sweep(
      "peer-to-peer",
      [&] {
        declareFifo();
        filesBefore = vqsim_openFileCount();
        void* device = openDevice("ai/0");
        if (device == nullptr) return;
        void* text = contextOf(device, DEVICE_CONTEXT_P2P_ENDPOINTS);
        void* session = nullptr;
        const size_t filesOpen = vqsim_openFileCount();
        const bool opened = text != nullptr && succeeds(
            "p2p_open",
            [&] {
              const int32_t code = HAL(p2p_open)(deviceText().c_str(), static_cast<const char*>(text), &session);
              // Texts that cannot be parsed for want of memory are texts
              // that do not parse: endpoints that do not parse are -52005,
              // a device text that does not parse names no device file,
              // whose open fails (-52008). An endpoint that cannot be built
              // is left out with -52003, whatever stopped it.
              const std::optional<alloc::JsonCall> failedIn = alloc::jsonCallThatFailed();
              const bool parsing = failedIn.has_value() && failedIn->function == alloc::JsonFunction::kParse &&
                                   deviceText().rfind(failedIn->text, 0) == 0;
              return ((code == -52005 || code == -52003) && alloc::fired()) || (code == -52008 && parsing) ? kMemoryFull
                                                                                                             : code;
            },
            [&] {
              // A failed open's handle only answers errors, and is closed.
              if (session != nullptr) {
                EXPECT_NE(HAL(p2p_initiateSource)(session), 0) << "a failed open's handle streams";
              }
              HAL(p2p_close)(session);
              session = nullptr;
              EXPECT_EQ(vqsim_openFileCount(), filesOpen) << "a refused open left its device file open";
            });
        if (opened) {
          uint64_t count = 0;
          succeeds("p2p_getNumEndpointsAvailable", [&] { return HAL(p2p_getNumEndpointsAvailable)(session, &count); });
          EXPECT_EQ(count, 1u);
          uint32_t endpoint = 0;
          succeeds("p2p_getEndpointHandle", [&] { return HAL(p2p_getEndpointHandle)(session, 0, &endpoint); });
          EXPECT_EQ(endpoint & 0xFFFFu, 0x8000u | kAcqFifoNumber);
          succeeds("p2p_setEnabled", [&] { return HAL(p2p_setEnabled)(session, 0, 1); });
          succeeds("p2p_setOnboardMemoryEnabled", [&] { return HAL(p2p_setOnboardMemoryEnabled)(session, 1); });
          succeeds("p2p_initiateSource", [&] { return HAL(p2p_initiateSource)(session); });
          uint32_t running = 0;
          succeeds("p2p_checkAcquisitionStatus", [&] { return HAL(p2p_checkAcquisitionStatus)(session, &running); });
          EXPECT_EQ(running, 1u);
          succeeds("p2p_abortSource", [&] { return HAL(p2p_abortSource)(session); });
          succeeds("p2p_setOnboardMemoryEnabled", [&] { return HAL(p2p_setOnboardMemoryEnabled)(session, 0); });
          succeeds("p2p_setEnabled", [&] { return HAL(p2p_setEnabled)(session, 0, 0); });
          HAL(p2p_close)(session);
          EXPECT_EQ(HAL(p2p_initiateSource)(session), -52005) << "a closed handle is refused";
        }
        HAL(device_close)(device);
      },
      plan);
}

// The session's kernel proxy comes from the platform allocator once the
// endpoints are read: when it cannot be had, the open gives -52000 and
// still hands out the session with its endpoint, whose kernel requests are
// refused (-52010) and which opened no device file; it is closed as any
// other. Every other allocation of the open failing hands out no session,
// one without its endpoint (-52005 for an endpoint text not parsed, -52003
// for an endpoint that could not be built: any exception but a status one
// is a software fault there), or one without a device file (its device
// text not parsed). Only the session's own allocation, failing, hands out
// nothing at -52000: once the session is built, keeping it behind its handle
// takes no memory. With memory to spare the same open streams.
TEST_F(P2PSweep, AnOpenWithoutMemoryForItsProxyHandsOutItsSessionWithoutOne) {
  constexpr int32_t kNotInitialized = -52010;
  constexpr int32_t kNoDeviceFile = -52008;
  declareFifo();
  void* device = openDevice("ai/0");
  ASSERT_NE(device, nullptr);
  const auto* text = static_cast<const char*>(contextOf(device, DEVICE_CONTEXT_P2P_ENDPOINTS));
  ASSERT_NE(text, nullptr);
  const size_t files = vqsim_openFileCount();
  constexpr int32_t kInvalidParameter = -52005;
  bool proxyRefused = false;
  bool endpointLeftOut = false;
  size_t refusedWithoutSession = 0;
  for (uint64_t n = 1; n < 1000; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of the open failing");
    void* session = nullptr;
    alloc::failAt(n, alloc::Scope::kLibrary);
    const int32_t code = HAL(p2p_open)(deviceText().c_str(), text, &session);
    alloc::disarm();
    const bool fired = alloc::fired();
    const std::string site = fired ? alloc::failureSite() : std::string();
    uint64_t count = 0;
    const bool withEndpoint =
        session != nullptr && HAL(p2p_getNumEndpointsAvailable)(session, &count) == 0 && count == 1;
    if (!fired) {
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(withEndpoint);
      EXPECT_EQ(HAL(p2p_setEnabled)(session, 0, 1), 0);
      EXPECT_EQ(HAL(p2p_initiateSource)(session), 0);
      EXPECT_EQ(HAL(p2p_abortSource)(session), 0);
      EXPECT_EQ(HAL(p2p_setEnabled)(session, 0, 0), 0);
      HAL(p2p_close)(session);
      break;
    }
    EXPECT_NE(code, 0) << site;
    if (code == kMemoryFull && session == nullptr) ++refusedWithoutSession;
    if (session != nullptr && !withEndpoint) {
      EXPECT_TRUE(code == kInvalidParameter || code == kSoftwareFault) << code << "\n" << site;
      endpointLeftOut = endpointLeftOut || code == kSoftwareFault;
    }
    if (withEndpoint && code != kMemoryFull) {
      // The device text that could not be parsed names no device file.
      EXPECT_EQ(code, kNoDeviceFile) << site;
    } else if (withEndpoint) {
      proxyRefused = true;
      EXPECT_EQ(vqsim_openFileCount(), files) << "a session without its proxy opened its device file";
      uint32_t endpoint = 0;
      EXPECT_EQ(HAL(p2p_getEndpointHandle)(session, 0, &endpoint), 0);
      EXPECT_EQ(endpoint & 0xFFFFu, 0x8000u | kAcqFifoNumber);
      EXPECT_EQ(HAL(p2p_setEnabled)(session, 0, 1), kNotInitialized);
      EXPECT_EQ(HAL(p2p_initiateSource)(session), kNotInitialized);
    }
    HAL(p2p_close)(session);
    EXPECT_EQ(vqsim_openFileCount(), files) << "device files left open\n" << site;
  }
  EXPECT_TRUE(proxyRefused) << "no open handed out its session without a proxy";
  EXPECT_TRUE(endpointLeftOut) << "no endpoint that could not be built was left out as a software fault";
  EXPECT_EQ(refusedWithoutSession, 1u) << "an open refused for memory after its session was built";
  HAL(device_close)(device);
}

}  // namespace p2p
}  // namespace
