// The record of one device as the device manager hands it out.
#pragma once
#include <cstdint>
#include <string>

namespace vqfpx {

struct DeviceInfo {
  // "Model=<model>;Chassis=<n>;Slot=<n>" in a PXI chassis, else
  // "Model=<model>;PCISlotPath=<path>" (see PersistentToken.h).
  std::string persistentToken;
  // "PXI<chassis>Slot<slot>" in a PXI chassis, else empty.
  std::string deviceName;
  // 0x10000000 | bus << 16 | (255 - device number) << 8 | function number.
  uint32_t locationCode = 0;
  // The device interface's file path (the device manager's key).
  std::string interfacePath;
  // The kernel device interface the device was found under.
  const char* interfaceName = nullptr;
};

}  // namespace vqfpx
