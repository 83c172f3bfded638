// The FPGA-device stack over the simulated platform as the plug-in builds
// it: the device manager of the kit's interface with real FPGA objects, the
// session factory over it, the one simulated device's record and a test
// bitfile whose control and interrupt-status registers the simulated FPGA
// knows.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fpga/AtomicFPXHALImpl/SessionFactoryTrx.h"
#include "fpga/atomicfpxddk/pxiquery/QPXILibrary.h"
#include "fpga/atomicfpxddk/dma/FifoFactory.h"
#include "fpga/atomicfpxddk/user/devicemanager/DeviceManager.h"
#include "tests/fpga/devicemanager/DeviceTestSupport.h"
#include "tests/fpga/support/KitFixture.h"
#include "tests/fpga/userfpga/UserFpgaFixture.h"
#include "vqsim_dma.h"

namespace vqtest {

using KitDeviceManager = vqfpx::DeviceManagerPxiTemplate<sdihal::tInterfaceProxy_atomicfpxddktrx>;

inline constexpr uint32_t kPersonalityRequest = 0x4020830A;
inline constexpr uint32_t kGetAttributeRequest = 0x80208300;
inline constexpr uint32_t kSetAttributeRequest = 0x40208301;

// The bitfile with this model's compilation-results block in its
// target-specific data.
inline std::string withCompilationResults(const std::string& text, const std::string& blockContent) {
  return replaced(text, "</VqFpga>",
                  "</VqFpga><TargetSpecificData><VqSdi_60565a69600149069007a119fa3bc8eb>" + blockContent +
                      "</VqSdi_60565a69600149069007a119fa3bc8eb></TargetSpecificData>");
}

class KitStackFixture : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    // The properties the attribute chain requires of a device.
    writeDeviceText("deviceProperties/fpxProductName", "VQ-8217");
    writeDeviceText("deviceProperties/fpxFpgaTargetClass", "PXIe-8217");
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), 0, VQSIM_DMA_TARGET_TO_HOST), 0);
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), 1, VQSIM_DMA_TARGET_TO_HOST), 0);
    pxi.loaded = false;
    makeStack();
    bitfile = bitfileText();
    const auto parsed = std::make_shared<const vqfpx::Bitfile>(bitfile.c_str(), false, false);
    const vqfpx::user::FpgaBitfileInfo info(parsed);
    control = info.controlRegisterAddress;
    ASSERT_EQ(vqsim_fpgaSetRegisterLayout(resourceName.c_str(), control, info.interruptStatusAddress), 0);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
  }
  void TearDown() override {
    factory.reset();
    manager.reset();
    SimFixture::TearDown();
  }

  void makeStack() {
    manager = std::make_unique<KitDeviceManager>(vqfpx::kKitInterfaceName, atomicfpxhal::pciModelNameIdentifier(),
                                                 &pxi);
    manager->setFpgaBuilder([](const std::shared_ptr<KitDeviceManager::ProxyHolder>& proxy) {
      return std::make_shared<vqfpx::user::Fpga>(proxy, std::make_unique<vqfpx::FifoFactory>(proxy));
    });
    manager->refreshDevices();
    uint64_t generation = 0;
    const auto devices = manager->getDevices(generation);
    ASSERT_EQ(devices.size(), 1u);
    device = devices.front();
    // The plug-in always hands its library object; here it is not loaded.
    vqerr::Status failed;
    failed.setCode(-52000);
    pxiQuery = std::make_unique<vqfpx::QPxiLibrary>(&failed);
    factory = std::make_unique<atomicfpxhal::SessionFactoryTrx>(manager.get(), pxiQuery.get());
  }

  void writeDeviceText(const std::string& file, const std::string& text) const {
    ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), file.c_str(), text.data(), text.size()), 0) << file;
  }

  std::unique_ptr<vqfpx::user::Session> openSession(const std::string& text, uint32_t attribute = 0,
                                                    const char* signature = kSignature) {
    return std::unique_ptr<vqfpx::user::Session>(
        factory->createSession(device, text.c_str(), signature, static_cast<int32_t>(attribute)));
  }

  static std::vector<LoggedRequest> requestsWithCode(uint32_t code) {
    std::vector<LoggedRequest> found;
    for (auto& request : loggedRequests()) {
      if (request.code == code) found.push_back(std::move(request));
    }
    return found;
  }

  ScriptedPxiLibrary pxi;
  std::unique_ptr<KitDeviceManager> manager;
  std::unique_ptr<vqfpx::QPxiLibrary> pxiQuery;
  std::unique_ptr<atomicfpxhal::SessionFactoryTrx> factory;
  std::shared_ptr<vqfpx::DeviceInfo> device;
  std::string bitfile;
  uint32_t control = 0;
};

}  // namespace vqtest
