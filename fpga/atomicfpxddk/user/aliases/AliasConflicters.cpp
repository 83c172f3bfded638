/*
 * Conflict searches that each return the token of a device already using an alias, or an empty
 * string. The composite asks its members in order and stops at the first answer that is not empty.
 */
#include "fpga/atomicfpxddk/user/aliases/AliasConflicters.h"

namespace vqfpx {

AliasConflicterDefaultAliases::AliasConflicterDefaultAliases(IDeviceDiscoverer& deviceManager)
    : deviceManager_(deviceManager) {
  // getDevices fills the generation; it starts as 0 only so the variable has a value before the
  // call.
  uint64_t generation = 0;
  devices_ = deviceManager_.getDevices(generation);
  generation_ = static_cast<int64_t>(generation);
}

std::string AliasConflicterDefaultAliases::findConflict(IAliasStorageData& /*data*/, const std::string& alias) {
  // The list is fetched again only when the manager reports a change since the stored generation.
  if (deviceManager_.hasChanged(static_cast<uint64_t>(generation_))) {
    uint64_t generation = 0;
    devices_ = deviceManager_.getDevices(generation);
    generation_ = static_cast<int64_t>(generation);
  }
  for (const auto& device : devices_) {
    // Names are compared without ASCII case, so "pxi1slot2" matches "PXI1Slot2". The device's own
    // token can come back, and the caller decides whether that counts.
    if (equalsIgnoringAsciiCase(device->deviceName, alias)) {
      return device->persistentToken;
    }
  }
  return std::string();
}

std::string AliasConflicterComposite::findConflict(IAliasStorageData& data, const std::string& alias) {
  for (IAliasConflicter* conflicter : conflicters_) {
    std::string found = conflicter->findConflict(data, alias);
    if (!found.empty()) {
      return found;
    }
  }
  return std::string();
}

// The stored aliases are asked before the default names.
AliasConflicterCommon::AliasConflicterCommon(IDeviceDiscoverer& deviceManager) : defaultAliases_(deviceManager) {
  addConflicter(&inStorage_);
  addConflicter(&defaultAliases_);
}

}  // namespace vqfpx
