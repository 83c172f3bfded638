// The interfaces of the alias functions: aliases as the device objects see
// them (IAliasManager), the store behind them (IAliasStorage with its data
// and its locking committer), and the conflict search (IAliasConflicter).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "fpga/atomicfpxddk/IChangeNotificationHandler.h"
#include "fpga/atomicfpxddk/user/devicemanager/DeviceInfo.h"

namespace vqfpx {

// An alias with a character other than ASCII letters, digits, '_' and '-',
// or one of the reserved names.
inline constexpr int32_t kErrorInvalidAlias = -63180;
// setAlias mode that takes the alias away from a device that uses it.
inline constexpr int32_t kAliasModeTakeOver = 1;

// The aliases of one image of the alias file.
class IAliasStorageData {
 public:
  virtual ~IAliasStorageData() = default;
  // The token's alias; empty when the token has no entry or no "alias".
  virtual std::string getAlias(const std::string& token) const = 0;
  // The first token (in token order) whose alias equals this one with ASCII
  // letters compared without case; empty when none does.
  virtual std::string getToken(const std::string& alias) const = 0;
  // Only on the writable data of a committer.
  virtual void setAlias(const std::string& token, const std::string& alias) = 0;
  // A read-only copy.
  virtual std::shared_ptr<IAliasStorageData> clone() const = 0;
};

// A transaction on the alias file: the file stays locked (against this
// process's threads and other processes) until the last holder lets go.
class IAutoLockingAliasStorageDataCommitter {
 public:
  virtual ~IAutoLockingAliasStorageDataCommitter() = default;
  // Writable, owned by the committer.
  virtual IAliasStorageData* getData() = 0;
  // Writes the data when it differs from the file.
  virtual void commit() = 0;
};

class IAliasStorage {
 public:
  virtual ~IAliasStorage() = default;
  virtual void registerChangeHandler(IChangeNotificationHandler* handler) = 0;
  virtual void unregisterChangeHandler(IChangeNotificationHandler* handler) = 0;
  // A read-only copy of the current image.
  virtual std::shared_ptr<IAliasStorageData> getData() = 0;
  virtual std::shared_ptr<IAutoLockingAliasStorageDataCommitter> getCommitter() = 0;
};

class IAliasConflicter {
 public:
  virtual ~IAliasConflicter() = default;
  // The token of a device that already uses the alias, or empty.
  virtual std::string findConflict(IAliasStorageData& data, const std::string& alias) = 0;
};

class IAliasManager {
 public:
  virtual ~IAliasManager() = default;
  // Handlers are told, without arguments and on the change watcher's
  // thread, whenever the devices' entries in the alias file changed.
  virtual void registerChangeHandler(IChangeNotificationHandler* handler) = 0;
  virtual void unregisterChangeHandler(IChangeNotificationHandler* handler) = 0;
  // The device's alias; empty when it has none.
  virtual std::string getAlias(const DeviceInfo& device) = 0;
  // Gives the device the alias (empty, or the device's own default name,
  // removes it). When another device uses the alias, conflicting receives
  // its token and, unless mode is kAliasModeTakeOver, nothing changes.
  // Errors are thrown.
  virtual void setAlias(const DeviceInfo& device, const std::string& alias, int32_t mode,
                        std::string& conflicting) = 0;
};

// Equal lengths and equal bytes with ASCII letters compared without case.
bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) noexcept;

}  // namespace vqfpx
