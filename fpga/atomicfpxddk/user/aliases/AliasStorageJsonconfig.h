// The alias store over the JSON configuration file: read-only copies of the
// synchronized snapshot for reading, and locked transactions for writing.
#pragma once
#include <memory>
#include <string>

#include "fpga/atomicfpxddk/user/aliases/AliasChangeWatcher.h"
#include "fpga/atomicfpxddk/user/aliases/AliasInterfaces.h"
#include "status/vqjsonconfig/Configuration.h"
#include "status/vqjsonconfig/ConfigurationData.h"
#include "status/vqjsonconfig/ConfigurationInterfaces.h"
#include "status/vqjsonconfig/LockableFile.h"

namespace vqfpx {

class AliasStorageDataJsonconfig final : public IAliasStorageData {
 public:
  // Owns a copy of an image (read-only).
  explicit AliasStorageDataJsonconfig(std::unique_ptr<vqjsonconfig::ConfigurationData> image);
  // Wraps a transaction's image (writable; the transaction keeps it).
  explicit AliasStorageDataJsonconfig(vqjsonconfig::ConfigurationData& writableImage);
  AliasStorageDataJsonconfig(const AliasStorageDataJsonconfig&) = delete;
  AliasStorageDataJsonconfig& operator=(const AliasStorageDataJsonconfig&) = delete;

  // A non-string "alias" throws -52004.
  std::string getAlias(const std::string& token) const override;
  // An entry without "alias" throws -52006 for the whole search, a
  // non-string one -52004.
  std::string getToken(const std::string& alias) const override;
  // -1074097793 for an unknown token, -52006 for an entry without "alias",
  // -52005 on read-only data.
  void setAlias(const std::string& token, const std::string& alias) override;
  std::shared_ptr<IAliasStorageData> clone() const override;

 private:
  std::unique_ptr<vqjsonconfig::ConfigurationData> owned_;
  vqjsonconfig::ConfigurationData* image_;
  vqjsonconfig::ConfigurationData* writableImage_;
};

class AutoLockingAliasStorageDataCommitterJsonconfig final : public IAutoLockingAliasStorageDataCommitter {
 public:
  // Runs the transaction (lock, read, merge the present devices, write if
  // needed); its failures are thrown with the file unlocked. A commit tells
  // the listener (may be null) while the file is still locked.
  AutoLockingAliasStorageDataCommitterJsonconfig(vqjsonconfig::LockableFile& file,
                                                 vqjsonconfig::DeviceIteratorInterface* iterator,
                                                 vqjsonconfig::AttributeProviderInterface* provider,
                                                 vqjsonconfig::UpdateableInterface* listener);
  ~AutoLockingAliasStorageDataCommitterJsonconfig() override;
  AutoLockingAliasStorageDataCommitterJsonconfig(const AutoLockingAliasStorageDataCommitterJsonconfig&) = delete;
  AutoLockingAliasStorageDataCommitterJsonconfig& operator=(const AutoLockingAliasStorageDataCommitterJsonconfig&) =
      delete;

  IAliasStorageData* getData() override { return data_.get(); }
  void commit() override { transaction_.commit(); }

 private:
  vqjsonconfig::Configuration transaction_;
  std::shared_ptr<AliasStorageDataJsonconfig> data_;
};

class AliasStorageJsonconfig final : public IAliasStorage {
 public:
  // Everything is borrowed.
  AliasStorageJsonconfig(vqjsonconfig::LockableFile& file,
                         vqjsonconfig::SynchronizedConfigurationInterface& configuration,
                         vqjsonconfig::DeviceIteratorFactoryInterface& iteratorFactory,
                         vqjsonconfig::AttributeProviderInterface& provider, AliasChangeWatcher& watcher)
      : file_(file),
        configuration_(configuration),
        iteratorFactory_(iteratorFactory),
        provider_(provider),
        watcher_(watcher) {}

  void registerChangeHandler(IChangeNotificationHandler* handler) override { watcher_.addHandler(handler); }
  void unregisterChangeHandler(IChangeNotificationHandler* handler) override { watcher_.removeHandler(handler); }
  std::shared_ptr<IAliasStorageData> getData() override;
  std::shared_ptr<IAutoLockingAliasStorageDataCommitter> getCommitter() override;

 private:
  vqjsonconfig::LockableFile& file_;
  vqjsonconfig::SynchronizedConfigurationInterface& configuration_;
  vqjsonconfig::DeviceIteratorFactoryInterface& iteratorFactory_;
  vqjsonconfig::AttributeProviderInterface& provider_;
  AliasChangeWatcher& watcher_;
};

}  // namespace vqfpx
