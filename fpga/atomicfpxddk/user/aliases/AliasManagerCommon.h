// The alias manager: answers what a device's alias is (from a cached copy of
// the alias file) and gives a device an alias (in one locked transaction on
// the file, deciding conflicts from the file's current content).
#pragma once
#include <memory>
#include <string>

#include "fpga/atomicfpxddk/user/aliases/AliasInterfaces.h"
#include "fpga/atomicfpxddk/user/sync/ReaderWriterLock.h"
#include "status/vqjsonconfig/AliasAttributeProvider.h"

namespace vqfpx {

// Accepts ASCII letters, digits, '_' and '-' (the empty alias too, which
// removes one); anything else, and "HOST" or "NULL" in any case, is -63180.
void validateAlias(const std::string& alias);

// New devices start without an alias.
class AliasFactoryNone final : public vqjsonconfig::AliasFactoryInterface {
 public:
  std::string createAlias(vqjsonconfig::DeviceIteratorInterface&, const vqjsonconfig::ConfigurationData&) override {
    return std::string();
  }
};

class AliasManagerCommon final : public IAliasManager {
 public:
  // Both are borrowed. Takes the first cached copy and registers its own
  // change handler with the storage (before any host handler can be).
  AliasManagerCommon(IAliasStorage& storage, IAliasConflicter& conflicter);
  ~AliasManagerCommon() override;
  AliasManagerCommon(const AliasManagerCommon&) = delete;
  AliasManagerCommon& operator=(const AliasManagerCommon&) = delete;

  void registerChangeHandler(IChangeNotificationHandler* handler) override {
    storage_.registerChangeHandler(handler);
  }
  void unregisterChangeHandler(IChangeNotificationHandler* handler) override {
    storage_.unregisterChangeHandler(handler);
  }
  std::string getAlias(const DeviceInfo& device) override;
  // The cached copy takes the new aliases before the file is written; when
  // the commit then fails it may show aliases the file does not hold.
  void setAlias(const DeviceInfo& device, const std::string& alias, int32_t mode,
                std::string& conflicting) override;

 private:
  class AliasChangeNotificationHandler final : public IChangeNotificationHandler {
   public:
    explicit AliasChangeNotificationHandler(AliasManagerCommon& manager) : manager_(manager) {}
    void notify() override { manager_.refresh(); }

   private:
    AliasManagerCommon& manager_;
  };

  void refresh();
  void replaceCache(std::shared_ptr<IAliasStorageData> data) noexcept;

  AliasChangeNotificationHandler changeHandler_;
  IAliasStorage& storage_;
  IAliasConflicter& conflicter_;
  std::shared_ptr<IAliasStorageData> cachedData_;
  sync::RecursiveMutex mutex_;
};

}  // namespace vqfpx
