// The FPGA-device host's element acquisition when memory runs out: the call
// fails with -52000 before the FIFO layer hands out any element, so nothing
// stays acquired behind the host's back. The library is reached as the host
// reaches it: the plug-in's entry points looked up by name and the
// interfaces they hand out.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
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
  // the FIFO, which allocates. Each allocation of the call fails in turn
  // (the FIFO made new each time): every failure comes before the elements
  // are handed out, and the FIFO stops without a release.
  bool failedOnce = false;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    feed(1, 1);
    elements = nullptr;
    acquired = 0;
    Status failed;
    alloc::failAt(n, alloc::Scope::kThisThread);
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

}  // namespace
