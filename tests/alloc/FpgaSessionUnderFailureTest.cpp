// The FPGA-device host's FIFO calls when memory runs out. An acquisition or
// a read fails with -52000 before the FIFO layer hands out or takes any
// element, so nothing stays acquired or is lost behind the host's back; what
// the FIFO's element bookkeeping refuses keeps its own code. A
// start or a commit remembers the host's session last: memory running out
// there leaves the FIFO started or committed, and the call's -52000. A start
// makes its region ring after the kernel's start: memory running out there
// leaves the kernel running the FIFO while it counts stopped. The
// library is reached as the host reaches it: the plug-in's entry points
// looked up by name and the interfaces they hand out.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/user/IDevice.h"
#include "fpga/atomicfpxddk/user/devicelist/IDeviceList.h"
#include "fpga/atomicfpxddk/user/session/IFpgaSession.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/fpga/support/BitfileGenerator.h"
#include "tests/support/HalLibrary.h"
#include "vq8217hal_fpx.h"
#include "vqsim.h"
#include "vqsim_dma.h"
#include "vqsim_fpga.h"

namespace {

namespace alloc = vqtest::alloc;
using Status = nVQAPALS100::tStatus;

constexpr const char* kSignature = "00112233445566778899AABBCCDDEEFF";
constexpr uint32_t kBitfileIsText = 0x40000000u;
constexpr uint32_t kWord = 0xC0FFEE01u;
// The driver's FIFO requests that the tests look for, and where their FIFO
// number is.
constexpr uint32_t kDropFifoBuffer = 0x40208328u;
constexpr uint32_t kStartFifo = 0x40208329u;
constexpr uint32_t kStopFifo = 0x4020832Au;
constexpr uint32_t kConfigureFifoBuffer = 0x4020832Eu;
constexpr size_t kFifoField = 8;
constexpr uint32_t kDepthProperty = 3;
constexpr uint32_t kU64Property = 2;

template <class Function>
Function* pluginEntry(const char* name) {
  return reinterpret_cast<Function*>(dlsym(vqtest::halLibrary(), name));
}

void writeDeviceFile(const std::string& resource, const char* file, const void* data, size_t size) {
  ASSERT_EQ(vqsim_writeDeviceFile(resource.c_str(), file, data, size), 0) << file;
}

class FpgaSessionUnderAllocationFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(vqtest::halLibrary(), nullptr) << dlerror();
    ASSERT_NE(initialize, nullptr);
    ASSERT_NE(getInterface, nullptr);
    ASSERT_NE(finalize, nullptr);
    alloc::useLibraryScope(reinterpret_cast<const void*>(getInterface));
    ASSERT_EQ(vqsim_reset(), 0);
    char name[64] = {};
    char path[512] = {};
    ASSERT_EQ(vqsim_defaultDevice(name, sizeof name, path, sizeof path), 0);
    resourceName = name;
    // What the installation and the device's driver provide for a VQ PXIe-8217.
    std::filesystem::create_directories(std::string(vqsim_rootDir()) + "/var/local/veltrac/TRX/VQ-8217/fpx");
    const uint32_t deviceId = 0x6BB8;
    writeDeviceFile(resourceName, "busProperties/pciDeviceID", &deviceId, sizeof deviceId);
    const std::string product = "VQ-8217";
    writeDeviceFile(resourceName, "deviceProperties/fpxProductName", product.data(), product.size());
    const std::string targetClass = "PXIe-8217";
    writeDeviceFile(resourceName, "deviceProperties/fpxFpgaTargetClass", targetClass.data(), targetClass.size());
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), 0, VQSIM_DMA_TARGET_TO_HOST), 0);
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), 1, VQSIM_DMA_TARGET_TO_HOST), 0);
    ASSERT_EQ(vqsim_fpgaSetRegisterLayout(resourceName.c_str(), 0x0, 0x20), 0);
    ASSERT_EQ(initialize(), 0);

    void* result = nullptr;
    ASSERT_EQ(getInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &result), 0);
    list = static_cast<vqfpx::IDeviceList*>(result);
    ASSERT_NE(list, nullptr);
    Status status;
    list->refresh(&status);
    ASSERT_EQ(status.code, 0);
    ASSERT_EQ(list->getDeviceCount(), 1u);
    vqfpx::IDevice* device = list->getDevice(0, 0, &status);
    ASSERT_NE(device, nullptr);
    session = device->createFpgaSession(6, &status);
    ASSERT_NE(session, nullptr);
    const std::string bitfile = vqtest::bitfileWithInterruptStatus();
    session->open(bitfile.c_str(), kSignature, kBitfileIsText, &status);
    ASSERT_EQ(status.code, 0) << status.file << ":" << status.line;
  }

  void TearDown() override {
    alloc::disarm();
    if (session != nullptr) session->release();
    if (list != nullptr) list->release();
    while (finalize != nullptr && finalize() == 0) {
    }
  }

  void feed(uint32_t fifo, size_t words) {
    const std::vector<uint32_t> data(words, kWord);
    ASSERT_EQ(vqsim_dmaFeed(resourceName.c_str(), fifo, data.data(), data.size() * sizeof(uint32_t)), 0);
  }

  vqsim_DmaFifoState fifoState(uint32_t fifo) const {
    vqsim_DmaFifoState state{};
    EXPECT_EQ(vqsim_dmaFifoState(resourceName.c_str(), fifo, &state), 0);
    return state;
  }

  // Requests of that code for that FIFO in the driver's log.
  static size_t requestsFor(uint32_t code, uint32_t fifo) {
    size_t count = 0;
    for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
      uint32_t logged = 0;
      uint8_t input[64] = {};
      EXPECT_EQ(vqsim_requestLogEntry(i, &logged, input, sizeof input, nullptr, nullptr), 0);
      uint32_t number = 0;
      std::memcpy(&number, input + kFifoField, sizeof number);
      count += logged == code && number == fifo ? 1 : 0;
    }
    return count;
  }

  // Whether the library counts the FIFO stopped: a commit with nothing
  // changed is taken (and sends nothing) where a started FIFO refuses it.
  bool countedStopped(uint32_t fifo) {
    Status status;
    session->commitFifoConfiguration(fifo, &status);
    EXPECT_TRUE(status.code == 0 || status.code == -63086) << status.code;
    return status.code == 0;
  }

  // The start of an allocation run: the FIFO unconfigured, then prepared
  // (a property set, a commit); each step must succeed.
  void unconfigureAndPrepare(uint32_t fifo, const std::function<void(Status*)>& prepare = {}) {
    Status ready;
    session->unconfigureFifo(fifo, &ready);
    ASSERT_EQ(ready.code, 0);
    if (!prepare) return;
    prepare(&ready);
    ASSERT_EQ(ready.code, 0);
  }

  // Reads `words` words from the FIFO, with a time limit.
  std::vector<uint32_t> readWords(uint32_t fifo, size_t words, int32_t* code) {
    std::vector<uint32_t> values(words, 0);
    bool timedOut = false;
    Status status;
    session->readFifoU32(fifo, values.data(), words, 200, &timedOut, nullptr, &status);
    *code = status.code;
    if (timedOut) values.clear();
    return values;
  }

  decltype(&vqfpx_initializePlugin) initialize = pluginEntry<decltype(vqfpx_initializePlugin)>("vqfpx_initializePlugin");
  decltype(&vqfpx_getPluginInterface) getInterface =
      pluginEntry<decltype(vqfpx_getPluginInterface)>("vqfpx_getPluginInterface");
  decltype(&vqfpx_finalizePlugin) finalize = pluginEntry<decltype(vqfpx_finalizePlugin)>("vqfpx_finalizePlugin");
  std::string resourceName;
  vqfpx::IDeviceList* list = nullptr;
  vqfpx::IFpgaSession240* session = nullptr;
};

TEST_F(FpgaSessionUnderAllocationFailure, FirstAcquisitionOfASessionHandsOutNothingWhenMemoryRunsOut) {
  // The ordinary acquisition: the address reaches the host's variable.
  feed(0, 2);
  uint32_t* elements = nullptr;
  bool timedOut = true;
  size_t acquired = 0;
  Status status;
  session->acquireFifoReadElementsU32(0, &elements, 2, 1000, &timedOut, &acquired, nullptr, &status);
  ASSERT_EQ(status.code, 0);
  ASSERT_EQ(acquired, 2u);
  ASSERT_NE(elements, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(elements, elements + 2), std::vector<uint32_t>(2, kWord));
  session->releaseFifoElements(0, 2, &status);
  ASSERT_EQ(status.code, 0);

  // The first acquisition of a session on a FIFO records the session with
  // the FIFO, which allocates. Each allocation the library makes in the call
  // fails in turn (the FIFO made new each time): every failure comes before
  // the elements are handed out, and the FIFO stops without a release.
  bool failedOnce = false;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    feed(1, 1);
    elements = nullptr;
    acquired = 0;
    Status failed;
    alloc::failAt(n, alloc::Scope::kLibrary);
    session->acquireFifoReadElementsU32(1, &elements, 1, 1000, &timedOut, &acquired, nullptr, &failed);
    alloc::disarm();
    if (!alloc::fired()) {
      // The ordinary call.
      ASSERT_EQ(failed.code, 0);
      ASSERT_EQ(acquired, 1u);
      ASSERT_NE(elements, nullptr);
      EXPECT_EQ(*elements, kWord);
      break;
    }
    failedOnce = true;
    EXPECT_EQ(failed.code, -52000) << alloc::failureSite();
    EXPECT_EQ(acquired, 0u) << alloc::failureSite();
    EXPECT_EQ(elements, nullptr) << alloc::failureSite();
    Status cleanUp;
    session->unconfigureFifo(1, &cleanUp);  // -63083 if elements stayed acquired
    ASSERT_EQ(cleanUp.code, 0);
    ASSERT_LT(n, 1000u);
  }
  EXPECT_TRUE(failedOnce);
}

// The first read of a session on a FIFO, each allocation the library makes
// in it failing in turn: every failure comes before a word is taken out of
// the FIFO, so the read made again gets all the words the FPGA sent. (Had
// the session been remembered after the copy, the host would have got
// -52000 for words it never sees.) The read's own start comes first and
// stays done when the session's node then fails. The start makes its region
// ring after the kernel's start: that failure leaves the kernel running the
// FIFO, which counts stopped, and the host's start asks the kernel again and
// reads what the FPGA sends from there. Without a failure the words are read.
TEST_F(FpgaSessionUnderAllocationFailure, FirstReadOfASessionTakesNothingWhenMemoryRunsOut) {
  constexpr uint32_t kFifo = 1;
  bool failedOnce = false;
  bool startedBeforeTheNode = false;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    ASSERT_LT(n, 1000u);
    ASSERT_NO_FATAL_FAILURE(unconfigureAndPrepare(kFifo));
    feed(kFifo, 2);
    std::vector<uint32_t> words(2, 0);
    bool timedOut = false;
    Status failed;
    alloc::failAt(n, alloc::Scope::kLibrary);
    session->readFifoU32(kFifo, words.data(), words.size(), 1000, &timedOut, nullptr, &failed);
    alloc::disarm();
    if (!alloc::fired()) {
      ASSERT_EQ(failed.code, 0);
      EXPECT_FALSE(timedOut);
      EXPECT_EQ(words, std::vector<uint32_t>(2, kWord));
      break;
    }
    failedOnce = true;
    EXPECT_EQ(failed.code, -52000) << alloc::failureSite();
    if (fifoState(kFifo).started == 1 && countedStopped(kFifo)) {
      // The region ring failed: the host's start asks the kernel again.
      ASSERT_EQ(vqsim_clearRequestLog(), 0);
      Status started;
      session->startFifo(kFifo, &started);
      EXPECT_EQ(started.code, 0);
      EXPECT_EQ(requestsFor(kStartFifo, kFifo), 1u) << "the start made again does not ask the kernel";
      feed(kFifo, 2);
    } else if (fifoState(kFifo).started == 1) {
      startedBeforeTheNode = true;
    }
    int32_t code = 0;
    EXPECT_EQ(readWords(kFifo, 2, &code), std::vector<uint32_t>(2, kWord))
        << "words lost to the failed read: " << alloc::failureSite();
    EXPECT_EQ(code, 0);
  }
  EXPECT_TRUE(failedOnce);
  EXPECT_TRUE(startedBeforeTheNode) << "the session's node is made before the read's start";
}

// A session's first access to a FIFO that another session configured (depth
// 2048) and started, each allocation the library makes in the call failing
// in turn. What the FIFO's element bookkeeping refuses needs no memory: more
// elements than the ring holds, a read while the other session holds
// elements, an acquisition that the held elements leave no room for (no time
// to wait). The call gives that code in every run, and the other session's
// elements stay held. Reading elements that are there is the other side:
// the session's node is made before the first word is taken, so its failure
// gives -52000 with nothing taken, and the read made again gets every word.
TEST_F(FpgaSessionUnderAllocationFailure, ARefusalOfAnotherSessionsFifoNeedsNoMemory) {
  constexpr uint32_t kFifo = 1;
  Status status;
  vqfpx::IDevice* device = list->getDevice(0, 0, &status);
  ASSERT_NE(device, nullptr);
  const std::unique_ptr<vqfpx::IFpgaSession240, void (*)(vqfpx::IFpgaSession240*)> other(
      device->createFpgaSession(6, &status), [](vqfpx::IFpgaSession240* made) { made->release(); });
  ASSERT_NE(other, nullptr);
  const std::string bitfile = vqtest::bitfileWithInterruptStatus();
  other->open(bitfile.c_str(), kSignature, kBitfileIsText, &status);
  ASSERT_EQ(status.code, 0);
  size_t actual = 0;
  other->configureFifo(kFifo, 2048, &actual, &status);
  ASSERT_EQ(status.code, 0);
  ASSERT_EQ(actual, 2048u);
  other->startFifo(kFifo, &status);
  ASSERT_EQ(status.code, 0);

  std::vector<uint32_t> words(4096, 0);
  uint32_t* elements = nullptr;
  size_t acquired = 0;
  bool timedOut = false;
  const struct Case {
    const char* what;
    size_t held;  // elements the other session acquires first
    std::function<void(Status*)> call;
    int32_t code;
  } cases[] = {
      {"readFifoU32 of 4096", 0,
       [&](Status* s) { session->readFifoU32(kFifo, words.data(), 4096, 0, &timedOut, nullptr, s); }, -61073},
      {"acquireFifoReadElementsU32 of 4096", 0,
       [&](Status* s) {
         session->acquireFifoReadElementsU32(kFifo, &elements, 4096, 0, &timedOut, &acquired, nullptr, s);
       },
       -61073},
      {"readFifoU32 of 8, 2 held", 2,
       [&](Status* s) { session->readFifoU32(kFifo, words.data(), 8, 0, &timedOut, nullptr, s); }, -63083},
      {"acquireFifoReadElementsU32 of 2047, 2 held", 2,
       [&](Status* s) {
         session->acquireFifoReadElementsU32(kFifo, &elements, 2047, 0, &timedOut, &acquired, nullptr, s);
       },
       -61219},
  };
  feed(kFifo, 16);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    uint32_t* held = nullptr;
    size_t heldCount = 0;
    if (test.held != 0) {
      other->acquireFifoReadElementsU32(kFifo, &held, test.held, 1000, &timedOut, &heldCount, nullptr, &status);
      ASSERT_EQ(status.code, 0);
      ASSERT_EQ(heldCount, test.held);
    }
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      ASSERT_LT(n, 1000u);
      Status refused;
      alloc::failAt(n, alloc::Scope::kLibrary);
      test.call(&refused);
      alloc::disarm();
      EXPECT_EQ(refused.code, test.code) << (alloc::fired() ? alloc::failureSite() : std::string("no failure"));
      if (!alloc::fired()) break;
    }
    if (test.held != 0) {
      // Still held: the other session gives them back.
      other->releaseFifoElements(kFifo, test.held, &status);
      EXPECT_EQ(status.code, 0);
    }
  }

  // The elements are there: the node's failure takes nothing.
  const uint64_t released = fifoState(kFifo).releasedBytes;
  bool failedOnce = false;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("read of 8, allocation " + std::to_string(n));
    ASSERT_LT(n, 1000u);
    std::vector<uint32_t> eight(8, 0);
    Status failed;
    alloc::failAt(n, alloc::Scope::kLibrary);
    session->readFifoU32(kFifo, eight.data(), eight.size(), 1000, &timedOut, nullptr, &failed);
    alloc::disarm();
    if (!alloc::fired()) {
      ASSERT_EQ(failed.code, 0);
      EXPECT_EQ(eight, std::vector<uint32_t>(8, kWord));
      break;
    }
    failedOnce = true;
    EXPECT_EQ(failed.code, -52000) << alloc::failureSite();
    EXPECT_EQ(eight, std::vector<uint32_t>(8, 0));
    EXPECT_EQ(fifoState(kFifo).releasedBytes, released) << "words taken by the failed read";
  }
  EXPECT_TRUE(failedOnce) << "the read remembers the session";
}

// startFifo and commitFifoConfiguration on a stopped FIFO, each allocation
// the library makes in the call failing in turn (the FIFO unconfigured before each run, which
// also forgets the sessions it remembered). The allocation that remembers
// the host's session comes after the request: its failure gives -52000 with
// the request sent and the FIFO started or committed, and the call made
// again sends it no more and remembers the session. (A start's region ring
// is made after its request too, and its failure leaves the FIFO counted
// stopped: the test below follows that state.) Without a failure the call
// gives 0 and the session is remembered: closing it stops the FIFO.
TEST_F(FpgaSessionUnderAllocationFailure, AStartOrCommitRemembersTheSessionAfterItsRequest) {
  constexpr uint32_t kFifo = 1;
  const uint64_t depth = 2048;
  const struct Operation {
    const char* what;
    std::function<void(Status*)> before;  // not under the failure
    std::function<void(Status*)> call;
    uint32_t request;
    std::function<bool()> done;  // the FIFO is started or committed
  } operations[] = {
      {"startFifo", [](Status*) {}, [&](Status* s) { session->startFifo(kFifo, s); }, kStartFifo,
       [&] { return fifoState(kFifo).started == 1; }},
      {"commitFifoConfiguration",
       [&](Status* s) { session->setFifoProperty(kFifo, kDepthProperty, kU64Property, &depth, nullptr, s); },
       [&](Status* s) { session->commitFifoConfiguration(kFifo, s); }, kConfigureFifoBuffer,
       [&] { return fifoState(kFifo).depthBytes == depth * sizeof(uint32_t); }},
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.what);
    size_t failedAfterTheRequest = 0;
    size_t ringAfterTheRequest = 0;
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      ASSERT_LT(n, 1000u);
      ASSERT_NO_FATAL_FAILURE(unconfigureAndPrepare(kFifo, operation.before));
      ASSERT_EQ(fifoState(kFifo).started, 0u);
      ASSERT_EQ(vqsim_clearRequestLog(), 0);

      Status failed;
      alloc::failAt(n, alloc::Scope::kLibrary);
      operation.call(&failed);
      alloc::disarm();
      if (!alloc::fired()) {
        // The ordinary call: the session is remembered.
        ASSERT_EQ(failed.code, 0);
        EXPECT_EQ(requestsFor(operation.request, kFifo), 1u);
        EXPECT_TRUE(operation.done());
        break;
      }
      EXPECT_EQ(failed.code, -52000) << alloc::failureSite();
      if (requestsFor(operation.request, kFifo) == 0) {
        EXPECT_FALSE(operation.done());
        continue;
      }
      if (operation.request == kStartFifo && countedStopped(kFifo)) {
        ++ringAfterTheRequest;  // the start's region ring
        continue;
      }
      // Failed after its request: the FIFO is started or committed, and
      // behaves so.
      ++failedAfterTheRequest;
      EXPECT_TRUE(operation.done()) << alloc::failureSite();
      ASSERT_EQ(vqsim_clearRequestLog(), 0);
      Status again;
      operation.call(&again);
      EXPECT_EQ(again.code, 0);
      EXPECT_EQ(requestsFor(operation.request, kFifo), 0u) << "sent again";
      EXPECT_TRUE(operation.done());
      if (operation.request == kStartFifo) {
        Status refused;
        session->setFifoProperty(kFifo, kDepthProperty, kU64Property, &depth, nullptr, &refused);
        EXPECT_EQ(refused.code, -63086) << "the FIFO does not count as started";
      }
      feed(kFifo, 2);
      int32_t code = 0;
      EXPECT_EQ(readWords(kFifo, 2, &code), std::vector<uint32_t>(2, kWord));
      EXPECT_EQ(code, 0);
      EXPECT_EQ(requestsFor(kStartFifo, kFifo), operation.request == kStartFifo ? 0u : 1u);
    }
    EXPECT_EQ(failedAfterTheRequest, 1u) << "the session is not remembered after the request";
    EXPECT_EQ(ringAfterTheRequest != 0, operation.request == kStartFifo)
        << "only a start makes its region ring, after its request";
  }
  // The last ordinary call remembered the session: closing it lets the FIFO go.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  Status closed;
  session->close(0, &closed);
  session = nullptr;
  EXPECT_EQ(closed.code, 0);
  EXPECT_EQ(requestsFor(kStopFifo, 1), 1u) << "the session was not remembered";
}

// startFifo on a stopped FIFO, each allocation the library makes in it
// failing in turn. The region ring is made after the kernel's start and the
// strategy's configuration: its failure gives -52000 with the kernel running
// the FIFO and the FIFO counted stopped. The host's next call goes on from
// there: a start or a read asks the kernel to start the FIFO again, a stop
// sends the kernel's stop, and a new depth committed has the kernel let go
// of the buffer before it is given the new one; then the host starts the
// FIFO and reads what the FPGA sends. Without a failure the start is sent
// once and the data read.
TEST_F(FpgaSessionUnderAllocationFailure, AStartShortOfMemoryForItsRegionRingLeavesTheFifoRunning) {
  constexpr uint32_t kFifo = 1;
  const uint64_t depth = 2048;
  const struct Next {
    const char* what;
    std::function<void()> call;  // checks what it sends
  } nexts[] = {
      {"start",
       [&] {
         Status status;
         session->startFifo(kFifo, &status);
         EXPECT_EQ(status.code, 0);
         EXPECT_EQ(requestsFor(kStartFifo, kFifo), 1u) << "the start made again does not ask the kernel";
         EXPECT_FALSE(countedStopped(kFifo));
       }},
      {"read",
       [&] {
         uint32_t word = 0;
         bool timedOut = false;
         Status status;
         session->readFifoU32(kFifo, &word, 1, 0, &timedOut, nullptr, &status);
         EXPECT_EQ(status.code, 0);
         EXPECT_EQ(requestsFor(kStartFifo, kFifo), 1u) << "the read does not ask the kernel to start the FIFO";
         EXPECT_FALSE(countedStopped(kFifo));
       }},
      {"stop",
       [&] {
         Status status;
         session->stopFifo(kFifo, &status);
         EXPECT_EQ(status.code, 0);
         EXPECT_EQ(requestsFor(kStopFifo, kFifo), 1u);
         EXPECT_EQ(fifoState(kFifo).started, 0u);
       }},
      {"commit of a new depth",
       [&] {
         Status status;
         session->setFifoProperty(kFifo, kDepthProperty, kU64Property, &depth, nullptr, &status);
         EXPECT_EQ(status.code, 0);
         session->commitFifoConfiguration(kFifo, &status);
         EXPECT_EQ(status.code, 0);
         EXPECT_EQ(requestsFor(kDropFifoBuffer, kFifo), 1u) << "the buffer is replaced under the running FIFO";
         EXPECT_EQ(fifoState(kFifo).started, 0u);
         EXPECT_EQ(fifoState(kFifo).depthBytes, depth * sizeof(uint32_t));
       }},
  };
  for (const Next& next : nexts) {
    SCOPED_TRACE(std::string("then ") + next.what);
    size_t ringFailures = 0;
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      ASSERT_LT(n, 1000u);
      ASSERT_NO_FATAL_FAILURE(
          unconfigureAndPrepare(kFifo, [&](Status* s) { session->commitFifoConfiguration(kFifo, s); }));
      const uint32_t startsBefore = fifoState(kFifo).starts;
      ASSERT_EQ(vqsim_clearRequestLog(), 0);

      Status failed;
      alloc::failAt(n, alloc::Scope::kLibrary);
      session->startFifo(kFifo, &failed);
      alloc::disarm();
      if (!alloc::fired()) {
        ASSERT_EQ(failed.code, 0);
        EXPECT_EQ(fifoState(kFifo).starts, startsBefore + 1);
        feed(kFifo, 3);
        int32_t code = 0;
        EXPECT_EQ(readWords(kFifo, 3, &code), std::vector<uint32_t>(3, kWord));
        EXPECT_EQ(code, 0);
        EXPECT_EQ(fifoState(kFifo).starts, startsBefore + 1);
        break;
      }
      EXPECT_EQ(failed.code, -52000) << alloc::failureSite();
      if (requestsFor(kStartFifo, kFifo) == 0) {
        EXPECT_EQ(fifoState(kFifo).started, 0u);
        continue;
      }
      if (!countedStopped(kFifo)) continue;  // the session's, after the ring (the test above)
      ++ringFailures;
      EXPECT_EQ(fifoState(kFifo).started, 1u);
      ASSERT_EQ(vqsim_clearRequestLog(), 0);
      next.call();
      Status started;
      session->startFifo(kFifo, &started);
      EXPECT_EQ(started.code, 0);
      feed(kFifo, 3);
      int32_t code = 0;
      EXPECT_EQ(readWords(kFifo, 3, &code), std::vector<uint32_t>(3, kWord));
      EXPECT_EQ(code, 0);
    }
    EXPECT_GT(ringFailures, 0u) << "the region ring is made before the kernel's start";
  }
}

}  // namespace
