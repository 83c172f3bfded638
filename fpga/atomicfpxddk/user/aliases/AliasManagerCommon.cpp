#include "fpga/atomicfpxddk/user/aliases/AliasManagerCommon.h"

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/user/devicemanager/DeviceManager.h"
#include "status/vqjsonconfig/TraceException.h"

namespace vqfpx {
namespace {

bool isAliasCharacter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

constexpr const char* kReservedAliases[] = {"HOST", "NULL"};

}  // namespace

void validateAlias(const std::string& alias) {
  for (const char c : alias) {
    if (!isAliasCharacter(c)) {
      throwError(kErrorInvalidAlias);
    }
  }
  for (const char* reserved : kReservedAliases) {
    if (equalsIgnoringAsciiCase(alias, reserved)) {
      throwError(kErrorInvalidAlias);
    }
  }
}

AliasManagerCommon::AliasManagerCommon(IAliasStorage& storage, IAliasConflicter& conflicter)
    : changeHandler_(*this), storage_(storage), conflicter_(conflicter), cachedData_(storage_.getData()) {
  detail::initialiseOrThrow(mutex_);
  storage_.registerChangeHandler(&changeHandler_);
}

AliasManagerCommon::~AliasManagerCommon() {
  try {
    storage_.unregisterChangeHandler(&changeHandler_);
  } catch (...) {
    vqjsonconfig::traceCurrentException();
  }
}

void AliasManagerCommon::replaceCache(std::shared_ptr<IAliasStorageData> data) noexcept {
  {
    const sync::ScopedLock lock(mutex_);
    cachedData_.swap(data);
  }
  // The old copy is released here, outside the mutex.
}

// The snapshot's copy is taken outside the cache mutex and only swapped in
// under it.
void AliasManagerCommon::refresh() { replaceCache(storage_.getData()); }

std::string AliasManagerCommon::getAlias(const DeviceInfo& device) {
  std::shared_ptr<IAliasStorageData> data;
  {
    const sync::ScopedLock lock(mutex_);
    data = cachedData_;
  }
  return data->getAlias(device.persistentToken);
}

void AliasManagerCommon::setAlias(const DeviceInfo& device, const std::string& alias, int32_t mode,
                                  std::string& conflicting) {
  conflicting.clear();
  validateAlias(alias);
  // Holds the alias file locked, freshly read, until this call ends.
  const std::shared_ptr<IAutoLockingAliasStorageDataCommitter> committer = storage_.getCommitter();
  IAliasStorageData& data = *committer->getData();
  const std::string& token = device.persistentToken;
  const std::string current = data.getAlias(token);
  if (current == alias) {
    return;
  }
  if (alias.empty() || alias == device.deviceName) {
    if (current.empty()) {
      return;
    }
    data.setAlias(token, std::string());
  } else {
    std::string found = conflicter_.findConflict(data, alias);
    if (!found.empty() && !equalsIgnoringAsciiCase(found, token)) {
      conflicting = std::move(found);
    }
    if (!conflicting.empty()) {
      if (mode != kAliasModeTakeOver) {
        return;
      }
      data.setAlias(conflicting, std::string());
    }
    data.setAlias(token, alias);
  }
  // The cache takes the new aliases before the file is written, so a commit
  // that fails may leave them shown while the file keeps what it held.
  std::shared_ptr<IAliasStorageData> snapshot = data.clone();
  replaceCache(std::move(snapshot));
  committer->commit();
}

}  // namespace vqfpx
