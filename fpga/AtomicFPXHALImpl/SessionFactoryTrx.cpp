/*
 * Builds the sessions of devices that the device manager holds. Both create methods first check
 * the manager and the device, fetch the device's kernel proxy from the manager and build the
 * attribute-handler chain over it with the PXI query library. createSession also takes the
 * device's FPGA object and parses the bitfile text, then hands a stack-local personality
 * configurer and target-class checker to the new session. createTraditionalSession adds a flash
 * manager instead and passes the factory itself.
 */
#include "fpga/AtomicFPXHALImpl/SessionFactoryTrx.h"

#include "fpga/AtomicFPXHALImpl/BitfileTrx.h"
#include "fpga/AtomicFPXHALImpl/PersonalityConfigurerTrx.h"
#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/user/attributes/AttributeHandler.h"
#include "fpga/atomicfpxddk/user/flash/FlashManager.h"
#include "fpga/atomicfpxddk/user/io/IoAccessor.h"
#include "fpga/atomicfpxddk/user/session/FpgaSessionTraditional.h"
#include "fpga/atomicfpxddk/user/session/SessionWithP2P.h"
#include "fpga/atomicfpxddk/user/targetclass/TargetClassChecker.h"
#include "status/errors/codes.h"

namespace atomicfpxhal {

SessionFactoryTrx::~SessionFactoryTrx() = default;

SessionFactoryTrx::DeviceManager& SessionFactoryTrx::requireDeviceManager(
    const std::shared_ptr<vqfpx::DeviceInfo>& device) const {
  // A null manager or device throws invalidParameter before any look-up.
  if (deviceManager_ == nullptr || device == nullptr) vqfpx::throwError(vqerr::vqapalerr_invalidParameter);
  return *deviceManager_;
}

std::shared_ptr<vqfpx::IAttributeHandler> SessionFactoryTrx::createAttributeHandler(
    const vqfpx::DeviceInfo& device, const std::shared_ptr<DeviceManager::ProxyHolder>& proxy) const {
  // Each call builds a new chain from the device's interface name and path.
  return vqfpx::createAttributeHandlerChain(device.interfaceName, device.interfacePath.c_str(), pxiLibrary_, proxy);
}

vqfpx::user::Session* SessionFactoryTrx::createSession(const std::shared_ptr<vqfpx::DeviceInfo>& device,
                                                       const char* bitfileText, const char* expectedSignature,
                                                       int32_t openAttribute) {
  DeviceManager& manager = requireDeviceManager(device);
  // The proxy and the FPGA object come from one look-up on the interface path, so both belong to
  // the same device.
  const auto [proxy, fpga] = manager.getDeviceResources(device->interfacePath);
  std::shared_ptr<vqfpx::IAttributeHandler> attributes = createAttributeHandler(*device, proxy);
  auto accessor = std::make_shared<vqfpx::user::IoAccessorIoctl>(proxy);
  // The text is first read here: a device the manager does not hold is
  // reported as such, also without a text.
  if (bitfileText == nullptr) vqfpx::throwError(vqerr::vqapalerr_invalidParameter);
  // false means the text is the bitfile's contents, not a path; true also decodes the bitstream.
  // Shared so that the session can keep it after the open, while the configurer only borrows the
  // raw pointer.
  auto bitfile = std::make_shared<const BitfileTrx>(bitfileText, false, true);
  // Both are used only while the session opens the FPGA.
  PersonalityConfigurerTrx configurer(proxy, bitfile.get(), openAttribute);
  vqfpx::TargetClassCheckerDefault checker(attributes);
  // The session receives the open attribute as unsigned: bit 31 set, as in -2147483648, becomes
  // 0x80000000.
  return new vqfpx::user::SessionWithP2P(fpga, proxy, configurer, checker, std::move(attributes),
                                         std::move(accessor), std::move(bitfile), expectedSignature,
                                         static_cast<uint32_t>(openAttribute));
}

vqfpx::FpgaSessionTraditional* SessionFactoryTrx::createTraditionalSession(
    const std::shared_ptr<vqfpx::DeviceInfo>& device) {
  DeviceManager& manager = requireDeviceManager(device);
  // Only the proxy is fetched here; no FPGA object or bitfile takes part.
  const std::shared_ptr<DeviceManager::ProxyHolder> proxy = manager.getInterfaceProxy(device->interfacePath);
  std::shared_ptr<vqfpx::IAttributeHandler> attributes = createAttributeHandler(*device, proxy);
  auto flash = std::make_shared<vqfpx::FlashManager>(proxy);
  // The session keeps this factory's pointer, so the factory must outlive it.
  return new vqfpx::FpgaSessionTraditional(device, this, std::move(attributes), std::move(flash));
}

}  // namespace atomicfpxhal
