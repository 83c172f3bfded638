// The devices of this model as the FPGA-device host sees them: a snapshot
// that the host refreshes on request, devices by index, and the host's
// change handlers. The host calls these through the virtual table, so the
// order of the operations is part of the interface.
#pragma once
#include <cstdint>

#include "fpga/atomicfpxddk/IChangeNotificationHandler.h"
#include "fpga/atomicfpxddk/user/IDevice.h"
#include "status/vqapal/tStatus.h"

namespace vqfpx {

class IDeviceList {
 public:
  virtual int32_t getInterfaceVersion() = 0;
  // 32-bit boolean: whether the devices may differ from the last refresh.
  virtual int32_t hasChanged() = 0;
  virtual void refresh(nVQAPALS100::tStatus* status) = 0;
  virtual uint64_t getDeviceCount() = 0;
  // Owned by the list; valid until the next refresh or the list's end.
  virtual IDevice* getDevice(uint32_t index, int32_t interfaceVersion, nVQAPALS100::tStatus* status) = 0;
  // Deletes the list.
  virtual void release() = 0;
  virtual void registerChangeHandler(IChangeNotificationHandler* handler, nVQAPALS100::tStatus* status) = 0;
  virtual void unregisterChangeHandler(IChangeNotificationHandler* handler) = 0;
  virtual ~IDeviceList() = default;
};

}  // namespace vqfpx
