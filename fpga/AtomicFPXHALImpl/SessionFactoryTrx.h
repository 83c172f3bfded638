// atomicfpxhal::SessionFactoryTrx: builds the sessions of this device model.
// For a user-mode session it assembles the register accessor, the bitfile
// with this model's compilation results, the target-class check and the
// personality configurer over the device's shared kernel proxy and FPGA
// object, and lets the session open the FPGA; for a traditional session it
// adds the device's flash manager.
//
// The factory holds no state of its own and may be used from several
// threads; the device look-up is serialised by the device manager.
#pragma once
#include <cstdint>
#include <memory>

#include "fpga/atomicfpxddk/pxiquery/QPXILibrary.h"
#include "fpga/atomicfpxddk/user/IDevice.h"
#include "fpga/atomicfpxddk/user/devicemanager/DeviceManager.h"
#include "fpga/atomicfpxddk/user/fpga/Fpga.h"
#include "proxies/tInterfaceProxy_atomicfpxddktrx.h"

namespace atomicfpxhal {

class SessionFactoryTrx final : public vqfpx::ISessionFactory {
 public:
  using KitProxy = sdihal::tInterfaceProxy_atomicfpxddktrx;
  // The plug-in's DeviceManagerPxiTemplate<KitProxy> is one.
  using DeviceManager = vqfpx::IDeviceManager<KitProxy, vqfpx::user::Fpga>;

  // Both borrowed and required to outlive the factory and its sessions; the
  // PXI query library may be null (the device then has no PXI location).
  SessionFactoryTrx(DeviceManager* deviceManager, vqfpx::QPxiLibrary* pxiLibrary) noexcept
      : deviceManager_(deviceManager), pxiLibrary_(pxiLibrary) {}
  ~SessionFactoryTrx() override;
  SessionFactoryTrx(const SessionFactoryTrx&) = delete;
  SessionFactoryTrx& operator=(const SessionFactoryTrx&) = delete;

  // A new peer-to-peer-capable user-mode session (owned by the caller) with
  // the device's FPGA opened for the bitfile text. The expected signature
  // may be null when bit 31 of the open attribute skips its check. Every
  // failure is thrown and leaves nothing behind: -52005 for a null device or
  // text, -52006 for a device the manager does not hold, the bitfile's codes
  // (-1074100460 for bad compilation results), the FPGA object's refusals
  // and the kernel's status of the personality request.
  vqfpx::user::Session* createSession(const std::shared_ptr<vqfpx::DeviceInfo>& device, const char* bitfileText,
                                      const char* expectedSignature, int32_t openAttribute) override;
  // A new traditional session (owned by the caller) over the device's
  // attribute chain and flash. Failures are thrown.
  vqfpx::FpgaSessionTraditional* createTraditionalSession(const std::shared_ptr<vqfpx::DeviceInfo>& device) override;

 private:
  DeviceManager& requireDeviceManager(const std::shared_ptr<vqfpx::DeviceInfo>& device) const;
  std::shared_ptr<vqfpx::IAttributeHandler> createAttributeHandler(
      const vqfpx::DeviceInfo& device, const std::shared_ptr<DeviceManager::ProxyHolder>& proxy) const;

  DeviceManager* deviceManager_;
  vqfpx::QPxiLibrary* pxiLibrary_;
};

}  // namespace atomicfpxhal
