// The device list handed to the FPGA-device host: on refresh, one Device per
// record that the device manager holds, in the manager's order; the host's
// change handlers go to the device manager (device changes) and the alias
// manager (alias changes).
//
// The list takes no lock: the host must not refresh it while it uses its
// devices or calls it on another thread. The device manager, session factory
// and alias manager are borrowed and must outlive the list.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "fpga/atomicfpxddk/user/Device.h"
#include "fpga/atomicfpxddk/user/aliases/AliasInterfaces.h"
#include "fpga/atomicfpxddk/user/devicelist/IDeviceList.h"
#include "fpga/atomicfpxddk/user/devicemanager/DeviceManager.h"

namespace vqfpx {

class DeviceList final : public IDeviceList {
 public:
  // Finds a device of the list by its persistent token (ASCII letters
  // compared without case).
  class DeviceResolver final : public IDeviceResolver {
   public:
    explicit DeviceResolver(const std::vector<std::unique_ptr<Device>>* devices) noexcept : devices_(devices) {}
    IDevice* resolve(const char* persistentToken) override;

   private:
    const std::vector<std::unique_ptr<Device>>* devices_;
  };

  DeviceList(IDeviceDiscoverer* deviceManager, ISessionFactory* sessionFactory, IAliasManager* aliasManager);
  ~DeviceList() override = default;
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;

  int32_t getInterfaceVersion() override { return 0; }
  int32_t hasChanged() override;
  void refresh(nVQAPALS100::tStatus* status) override;
  uint64_t getDeviceCount() override { return devices_.size(); }
  IDevice* getDevice(uint32_t index, int32_t interfaceVersion, nVQAPALS100::tStatus* status) override;
  void release() override { delete this; }
  void registerChangeHandler(IChangeNotificationHandler* handler, nVQAPALS100::tStatus* status) override;
  void unregisterChangeHandler(IChangeNotificationHandler* handler) override;

  IDeviceResolver& resolver() noexcept { return resolver_; }

 private:
  // The generation of a list that was never refreshed.
  static constexpr uint64_t kNeverRefreshed = ~uint64_t{0};

  IDeviceDiscoverer* deviceManager_;
  uint64_t generation_ = kNeverRefreshed;
  ISessionFactory* sessionFactory_;
  IAliasManager* aliasManager_;
  std::vector<std::unique_ptr<Device>> devices_;
  DeviceResolver resolver_{&devices_};
};

}  // namespace vqfpx
