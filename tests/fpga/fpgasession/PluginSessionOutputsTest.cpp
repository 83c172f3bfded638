// The outputs an FPGA session clears before its work, as the FPGA-device host
// reaches the session: the plug-in's entry points, a device of its list and
// the session the device creates. A missing output is refused (-52005) at
// the step that clears it, so no FIFO is started, no element acquired and no
// interrupt waited on; the same call with every output given does its work.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/user/IDevice.h"
#include "fpga/atomicfpxddk/user/devicelist/IDeviceList.h"
#include "fpga/atomicfpxddk/user/session/IFpgaSession.h"
#include "tests/fpga/fpgasession/EveryTypeBitfile.h"
#include "tests/fpga/support/BitfileGenerator.h"
#include "tests/fpga/support/FpgaTestSupport.h"
#include "tests/fpga/support/KitFixture.h"
#include "tests/sim/SimFixture.h"
#include "vq8217hal_fpx.h"
#include "vqsim_dma.h"
#include "vqsim_fpga.h"

namespace vqtest::pluginoutputs {
namespace {

using Status = nVQAPALS100::tStatus;

// Signature passed to session->open with the bitfile text; every test here relies on the session
// SetUp opens with it.
constexpr const char* kSignature = "00112233445566778899AABBCCDDEEFF";
constexpr uint32_t kBitfileIsText = 0x40000000u;
constexpr uint32_t kIrqWaitRequest = 0x40208320;
// The status every refused output must produce, checked both in the acquisition cases and in the
// first interrupt wait.
constexpr int32_t kInvalidParameter = -52005;

using namespace vqtest::everytype;
// The region acquisitions reuse this element-type index as their FIFO: read side 3, write side
// kDown + 3, the same FIFOs buildAcquisitions gives the element acquisitions of the type at index
// 3.
constexpr uint32_t kU32 = 3;

// The bitfile with every element type, and the interrupt status register
// an interrupt wait reads.
std::string everyTypeBitfileWithInterrupts() {
  std::string text = everyTypeBitfile();
  // The new register is inserted just before the first ViControl register element; if the text had
  // none, find would return npos and std::string::insert would throw std::out_of_range.
  const std::string control = "<Register><Name>ViControl</Name>";
  text.insert(text.find(control),
              "<Register><Name>InterruptStatus</Name><Offset>0x20</Offset><Internal>true</Internal></Register>");
  return text;
}

// What a case passes the session for its outputs: all of them, or one of
// them missing.
enum class Missing { kNone, kRegion, kElements, kAcquired };

// The four output slots one acquisition writes; the tests preload them with the sentinel and 77 so
// that any write shows as a change.
struct Outputs {
  void* region = nullptr;
  void* elements = nullptr;
  size_t acquired = 0;
  size_t remaining = 0;
};

// One acquisition of the host's interface on one FIFO, two elements asked.
struct Acquisition {
  // Used only in trace messages.
  std::string name;
  uint32_t fifo;
  // Sizes both the bytes fed to a read FIFO and the expected releasedBytes, which is two elements.
  size_t elementSize;
  // Chooses releaseFifoRegion over releaseFifoElements, and adds the kRegion case to the missing
  // outputs.
  bool isRegion;
  // Runs the acquisition with the output named by Missing passed as null and the others pointing
  // into Outputs; timedOut and remaining are always given.
  std::function<void(Missing, Outputs&, Status*)> call;
};

class PluginSessionOutputs : public SimFixture {
 protected:
  // Each ASSERT returns from SetUp at its first failure, possibly leaving list or session null;
  // TearDown checks both before releasing them.
  void SetUp() override {
    SimFixture::SetUp();
    // What the installation and the device's driver provide for a VQ PXIe-8217.
    std::filesystem::create_directories(std::string(vqsim_rootDir()) + "/var/local/veltrac/TRX/VQ-8217/fpx");
    const uint32_t deviceId = 0x6BB8;
    ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), "busProperties/pciDeviceID", &deviceId, sizeof deviceId), 0);
    const std::string product = "VQ-8217";
    ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), "deviceProperties/fpxProductName", product.data(),
                                    product.size()),
              0);
    const std::string targetClass = "PXIe-8217";
    ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), "deviceProperties/fpxFpgaTargetClass", targetClass.data(),
                                    targetClass.size()),
              0);
    // Declares FIFOs 0 through kCompositeDown, each host-to-target or target-to-host as isDown
    // decides.
    for (uint32_t i = 0; i <= kCompositeDown; ++i) {
      ASSERT_EQ(
          vqsim_dmaDeclareFifo(resourceName.c_str(), i, isDown(i) ? VQSIM_DMA_HOST_TO_TARGET : VQSIM_DMA_TARGET_TO_HOST),
          0);
    }
    ASSERT_EQ(vqsim_fpgaSetRegisterLayout(resourceName.c_str(), 0x0, 0x20), 0);

    ASSERT_EQ(vqfpx_initializePlugin(), 0);
    void* result = nullptr;
    ASSERT_EQ(vqfpx_getPluginInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &result), 0);
    list = static_cast<vqfpx::IDeviceList*>(result);
    ASSERT_NE(list, nullptr);
    Status status;
    list->refresh(&status);
    ASSERT_EQ(status.code, 0);
    // The simulated resource must show up as exactly one device; getDevice(0, ...) below takes it.
    ASSERT_EQ(list->getDeviceCount(), 1u);
    vqfpx::IDevice* device = list->getDevice(0, 0, &status);
    ASSERT_NE(device, nullptr);
    session = device->createFpgaSession(6, &status);
    ASSERT_NE(session, nullptr);
    // The temporary string outlives the whole call, so the c_str pointer stays valid while open
    // reads it.
    session->open(everyTypeBitfileWithInterrupts().c_str(), kSignature, kBitfileIsText, &status);
    ASSERT_EQ(status.code, 0) << status.file << ":" << status.line;
    // Needs session already set: the lambdas capture this and reach session only when a test calls
    // them.
    buildAcquisitions();
  }

  void TearDown() override {
    // The session is released before the list it came from.
    if (session != nullptr) session->release();
    if (list != nullptr) list->release();
    // Calls finalise until it stops returning 0, however many times that takes, so the next test
    // initialises the plug-in afresh.
    while (vqfpx_finalizePlugin() == 0) {
    }
    SimFixture::TearDown();
  }

  vqsim_DmaFifoState state(uint32_t fifo) const {
    vqsim_DmaFifoState fifoState{};
    // EXPECT rather than ASSERT: a failed read records a failure and returns the zero-initialised
    // state.
    EXPECT_EQ(vqsim_dmaFifoState(resourceName.c_str(), fifo, &fifoState), 0);
    return fifoState;
  }

  // Builds two entries per element type, then a composite pair and a region pair, 2 * kTypes + 4
  // in all. Type index i reads from FIFO i and writes to kDown + i; for example, index 2 uses
  // FIFOs 2 and kDown + 2.
  void buildAcquisitions() {
    uint32_t index = 0;
// typed starts as the caller's elements value (the sentinel), and the session writes through
// &typed. Copying typed back afterwards keeps the sentinel when nothing was written, and leaves
// null when the session cleared it.
#define VQTEST_ACQUIRE_ELEMENTS(Name, Host)                                                                          \
  for (const bool write : {false, true}) {                                                                           \
    const uint32_t fifo = (write ? kDown : 0u) + index;                                                              \
    acquisitions.push_back(                                                                                          \
        {std::string(write ? "acquireFifoWriteElements" : "acquireFifoReadElements") + #Name, fifo, sizeof(Host),   \
         false, [this, write, fifo](Missing missing, Outputs& out, Status* s) {                                      \
           bool timedOut = true;                                                                                     \
           Host* typed = static_cast<Host*>(out.elements);                                                           \
           Host** elements = missing == Missing::kElements ? nullptr : &typed;                                      \
           size_t* acquired = missing == Missing::kAcquired ? nullptr : &out.acquired;                               \
           if (write) {                                                                                              \
             session->acquireFifoWriteElements##Name(fifo, elements, 2, 1000, &timedOut, acquired, &out.remaining,   \
                                                     s);                                                             \
           } else {                                                                                                  \
             session->acquireFifoReadElements##Name(fifo, elements, 2, 1000, &timedOut, acquired, &out.remaining, s); \
           }                                                                                                         \
           out.elements = typed;                                                                                     \
         }});                                                                                                        \
  }                                                                                                                  \
  ++index;
    // Expands the macro once per element type; each expansion appends a read and a write entry and
    // advances index.
    VQFPX_FPGA_ELEMENT_TYPES(VQTEST_ACQUIRE_ELEMENTS)
#undef VQTEST_ACQUIRE_ELEMENTS

    for (const bool write : {false, true}) {
      const uint32_t fifo = write ? kCompositeDown : kCompositeUp;
      acquisitions.push_back(
          {std::string(write ? "acquireFifoWriteElementsComposite" : "acquireFifoReadElementsComposite"), fifo,
           kCompositeSize, false, [this, write, fifo](Missing missing, Outputs& out, Status* s) {
             bool timedOut = true;
             // Unlike the typed calls, the composite ones write straight into out.elements through
             // a void**.
             void** elements = missing == Missing::kElements ? nullptr : &out.elements;
             size_t* acquired = missing == Missing::kAcquired ? nullptr : &out.acquired;
             if (write) {
               session->acquireFifoWriteElementsComposite(fifo, elements, kCompositeSize, 2, 1000, &timedOut,
                                                          acquired, &out.remaining, s);
             } else {
               session->acquireFifoReadElementsComposite(fifo, elements, kCompositeSize, 2, 1000, &timedOut, acquired,
                                                         &out.remaining, s);
             }
           }});
      const uint32_t regionFifo = write ? kDown + kU32 : kU32;
      acquisitions.push_back(
          {std::string(write ? "acquireFifoWriteRegion" : "acquireFifoReadRegion"), regionFifo, 4, true,
           [this, write, regionFifo](Missing missing, Outputs& out, Status* s) {
             bool timedOut = true;
             // For region acquisitions the region output comes first, so it is the first one
             // cleared.
             void** region = missing == Missing::kRegion ? nullptr : &out.region;
             void** elements = missing == Missing::kElements ? nullptr : &out.elements;
             size_t* acquired = missing == Missing::kAcquired ? nullptr : &out.acquired;
             if (write) {
               session->acquireFifoWriteRegion(regionFifo, region, elements, false, 4, 2, 1000, &timedOut, acquired,
                                               &out.remaining, s);
             } else {
               session->acquireFifoReadRegion(regionFifo, region, elements, false, 4, 2, 1000, &timedOut, acquired,
                                              &out.remaining, s);
             }
           }});
    }
  }

  vqfpx::IDeviceList* list = nullptr;
  vqfpx::IFpgaSession240* session = nullptr;
  std::vector<Acquisition> acquisitions;
};

// A place the session must not keep: the outputs start out holding it.
int sentinel = 0;

TEST_F(PluginSessionOutputs, AMissingAcquisitionOutputStartsAndAcquiresNothing) {
  ASSERT_EQ(acquisitions.size(), 2 * kTypes + 4);
  for (const Acquisition& acquisition : acquisitions) {
    std::vector<Missing> missing = {Missing::kElements, Missing::kAcquired};
    // kRegion goes first, matching the order in which the session clears outputs.
    if (acquisition.isRegion) missing.insert(missing.begin(), Missing::kRegion);
    for (const Missing absent : missing) {
      SCOPED_TRACE(acquisition.name + ", missing output " + std::to_string(static_cast<int>(absent)));
      // Clears the log so the size check below sees only this call's requests.
      ASSERT_EQ(vqsim_clearRequestLog(), 0);
      Outputs out{&sentinel, &sentinel, 77, 77};
      Status status;
      acquisition.call(absent, out, &status);
      EXPECT_EQ(status.code, kInvalidParameter);
      // Nothing was asked of the driver: the FIFO was neither committed nor
      // started, and nothing was acquired.
      EXPECT_EQ(vqsim_requestLogSize(), 0u);
      const vqsim_DmaFifoState fifo = state(acquisition.fifo);
      EXPECT_EQ(fifo.started, 0u);
      EXPECT_EQ(fifo.starts, 0u);
      EXPECT_EQ(fifo.configured, 0u);
      // The outputs are cleared in order up to the missing one; the later
      // ones keep what they held.
      EXPECT_EQ(out.region, acquisition.isRegion && absent != Missing::kRegion ? nullptr : &sentinel);
      // Elements is cleared only when the missing output comes after it, which is kAcquired.
      EXPECT_EQ(out.elements, absent == Missing::kAcquired ? nullptr : &sentinel);
      // Even when given, acquired is not written on refusal, and remaining never is.
      EXPECT_EQ(out.acquired, 77u);
      EXPECT_EQ(out.remaining, 77u);
    }
    // The FIFO is as it was: it can be taken apart, which held elements
    // would refuse.
    Status status;
    // Runs once per acquisition, after all its missing-output cases, on the FIFO those calls left
    // untouched.
    session->unconfigureFifo(acquisition.fifo, &status);
    EXPECT_EQ(status.code, 0) << acquisition.name;
  }
}

TEST_F(PluginSessionOutputs, EveryOutputGivenTheAcquisitionStartsTheFifoAndHandsOutTheElements) {
  for (const Acquisition& acquisition : acquisitions) {
    SCOPED_TRACE(acquisition.name);
    // Read FIFOs get two elements' worth of bytes so the acquisition of two can complete; write
    // FIFOs need none.
    if (!isDown(acquisition.fifo)) {
      const std::vector<uint8_t> bytes(2 * acquisition.elementSize, 0x5A);
      ASSERT_EQ(vqsim_dmaFeed(resourceName.c_str(), acquisition.fifo, bytes.data(), bytes.size()), 0);
    }
    // Captured rather than assumed to be 0: the U32 read acquisition and the region read
    // acquisition share FIFO 3, so the region one finds it already started once.
    const uint32_t startsBefore = state(acquisition.fifo).starts;
    Outputs out{&sentinel, &sentinel, 77, 77};
    Status status;
    acquisition.call(Missing::kNone, out, &status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(out.acquired, 2u);
    EXPECT_NE(out.elements, nullptr);
    EXPECT_NE(out.elements, &sentinel);
    const vqsim_DmaFifoState fifo = state(acquisition.fifo);
    EXPECT_EQ(fifo.started, 1u);
    EXPECT_EQ(fifo.starts, startsBefore + 1);
    if (acquisition.isRegion) {
      ASSERT_NE(out.region, nullptr);
      ASSERT_NE(out.region, &sentinel);
      // Region acquisitions release by the region pointer, element acquisitions by count. Either
      // way releasedBytes should reach 2 * elementSize, which is 8 for the 4-byte region.
      session->releaseFifoRegion(acquisition.fifo, out.region, &status);
    } else {
      session->releaseFifoElements(acquisition.fifo, 2, &status);
    }
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(state(acquisition.fifo).releasedBytes, 2 * acquisition.elementSize);
    // Stopping lets a later entry on the same FIFO start it again, which the starts check counts.
    session->stopFifo(acquisition.fifo, &status);
    EXPECT_EQ(status.code, 0);
  }
}

TEST_F(PluginSessionOutputs, AnInterruptWaitWithoutItsTimedOutFlagWaitsOnNothing) {
  // The interrupt is asserted before the refused call, so nothing but the missing flag stops a
  // wait from finding it.
  ASSERT_EQ(vqsim_fpgaAssertIrqs(resourceName.c_str(), 0x4), 0);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  Status refused;
  // A null timedOut makes the call return 0 and log no driver request.
  EXPECT_EQ(session->waitOnIrqs(0x4, 0, nullptr, &refused), 0u);
  EXPECT_EQ(refused.code, kInvalidParameter);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  // With the flag: one kernel wait each, the flag holding the kernel's answer.
  const struct {
    uint32_t mask;
    uint32_t asserted;
    bool timedOut;
  } waits[] = {{0x4, 0x4, false}, {0x2, 0, true}};
  for (const auto& wait : waits) {
    SCOPED_TRACE(wait.mask);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    // Preset to the opposite of the expected answer, so the check proves the call wrote it.
    bool timedOut = !wait.timedOut;
    Status status;
    EXPECT_EQ(session->waitOnIrqs(wait.mask, 0, &timedOut, &status), wait.asserted);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(timedOut, wait.timedOut);
    const auto requests = loggedRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, kIrqWaitRequest);
    // The first uint32 field of the logged request carries the mask asked for.
    EXPECT_EQ(requests[0].field<uint32_t>(0), wait.mask);
  }
}

}  // namespace
}  // namespace vqtest::pluginoutputs
