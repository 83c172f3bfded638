// Conflict searches for a new alias: the aliases stored in the file, and the
// default names ("PXI<chassis>Slot<slot>") of the devices present now.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/user/aliases/AliasInterfaces.h"
#include "fpga/atomicfpxddk/user/devicemanager/DeviceManager.h"

namespace vqfpx {

class AliasConflicterAliasesInStorage final : public IAliasConflicter {
 public:
  std::string findConflict(IAliasStorageData& data, const std::string& alias) override {
    return data.getToken(alias);
  }
};

// Keeps the device manager's records and fetches them again when the
// manager reports a change. Used only inside setAlias, which the file's
// locks serialise.
class AliasConflicterDefaultAliases final : public IAliasConflicter {
 public:
  explicit AliasConflicterDefaultAliases(IDeviceDiscoverer& deviceManager);
  std::string findConflict(IAliasStorageData& data, const std::string& alias) override;

 private:
  IDeviceDiscoverer& deviceManager_;
  int64_t generation_ = -1;
  std::vector<std::shared_ptr<DeviceInfo>> devices_;
};

// Asks its members in order; the first answer that is not empty wins.
class AliasConflicterComposite : public IAliasConflicter {
 public:
  // Borrowed.
  void addConflicter(IAliasConflicter* conflicter) { conflicters_.push_back(conflicter); }
  std::string findConflict(IAliasStorageData& data, const std::string& alias) override;

 private:
  std::vector<IAliasConflicter*> conflicters_;
};

// The stored aliases first, the default names second.
class AliasConflicterCommon final : public AliasConflicterComposite {
 public:
  explicit AliasConflicterCommon(IDeviceDiscoverer& deviceManager);

 private:
  AliasConflicterAliasesInStorage inStorage_;
  AliasConflicterDefaultAliases defaultAliases_;
};

}  // namespace vqfpx
