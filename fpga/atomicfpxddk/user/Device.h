// vqfpx::Device: what the FPGA-device host holds for one discovered device.
// Through it the host reads the device's persistent token, name and location
// code, reads and writes its device number, reads and assigns its alias and
// opens FPGA sessions on it.
//
// The device list creates one per device record at each refresh. A device
// has no lock: the host calls it from one thread at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "fpga/atomicfpxddk/user/IDevice.h"
#include "fpga/atomicfpxddk/user/aliases/AliasInterfaces.h"
#include "fpga/atomicfpxddk/user/devicemanager/DeviceInfo.h"

namespace vqfpx {

// Codes of the device object.
inline constexpr int32_t kErrorAliasInUse = -52013;            // setAlias: another device holds the alias
// createFpgaSession: interface version above 6; from the alias manager's
// getAlias: the device has no alias to give (getAlias then gives null).
inline constexpr int32_t kErrorUnsupported = -63193;
inline constexpr uint32_t kNewestFpgaSessionInterfaceVersion = 6;
inline constexpr uint32_t kDeviceNumberUnknown = 0xFFFFFFFFu;

class Device final : public IDevice {
 public:
  // Factory, alias manager and resolver are borrowed; they outlive the device.
  Device(std::shared_ptr<DeviceInfo> device, ISessionFactory* factory, IAliasManager* aliasManager,
         IDeviceResolver* resolver) noexcept;
  ~Device() override;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Always 0.
  int32_t getInterfaceVersion() override;
  // The record's persistent token; the argument is not used.
  const char* getPersistentToken(uint32_t reserved) override;
  uint32_t getLocationCode() override;
  // Writes attribute 1 through a traditional session; the number is cached
  // once the write succeeded. Nothing happens when status is null or holds
  // an error.
  void setDeviceNumber(uint32_t value, nVQAPALS100::tStatus* status) override;
  // The cached number, else attribute 1 read through a traditional session.
  // 0xFFFFFFFF when it cannot be read (and it is read again next time).
  uint32_t getDeviceNumber() override;
  // Always 1.
  int32_t isPresent() override;
  // "PXI<chassis>Slot<slot>", or empty outside a PXI chassis.
  const char* getDeviceName() override;
  // The alias manager's alias of the device, kept until the next getAlias or
  // setAlias. When the manager fails: null for -63193, else the text read
  // before.
  const char* getAlias() override;
  // Gives the device the alias. When another device holds it, *conflicting
  // (when given) receives that device of the list (null when not listed),
  // and unless mode is 1 (take over) nothing changes and -52013 is
  // reported. A null alias is -52005. Without a status only *conflicting
  // is cleared.
  void setAlias(const char* alias, uint32_t mode, IDevice** conflicting, nVQAPALS100::tStatus* status) override;
  // A new FPGA session (not yet opened) owned by the caller; null with
  // -63193 for an interface version above 6, null without a report when
  // status is null or already holds an error.
  IFpgaSession240* createFpgaSession(uint32_t interfaceVersion, nVQAPALS100::tStatus* status) override;

  const std::shared_ptr<DeviceInfo>& record() const noexcept { return device_; }

 private:
  std::shared_ptr<DeviceInfo> device_;
  ISessionFactory* factory_;
  IAliasManager* aliasManager_;
  IDeviceResolver* resolver_;
  uint32_t deviceNumber_ = kDeviceNumberUnknown;
  std::string alias_;
};

}  // namespace vqfpx
