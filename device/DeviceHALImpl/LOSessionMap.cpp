#include "device/DeviceHALImpl/LOSessionMap.h"

#include <utility>

#include "status/errors/HandlesAtUnload.h"

namespace vq8217hal {

namespace {
// Destroyed with its entries when the library is unloaded. At the process's
// end it stays, with the entries of the device sessions a host never closed:
// a host's exit handler that runs after the library's tear-down may still
// use or close those sessions, and closing one walks the map.
const vqerr::boundary::KeptAtExit<LOSessionMap> loSessions;
}  // namespace

LOSessionMap& loSessionMap = *loSessions;
std::mutex loSessionMutex;

std::string loSessionKey(std::string_view loResourceName, std::string_view sessionUID) {
  std::string key;
  key.reserve(loResourceName.size() + sessionUID.size());
  key.append(loResourceName).append(sessionUID);
  return key;
}

bool loSessionInsert(const std::string& key, std::shared_ptr<LOSessionEntry> entry) {
  return loSessionMap.try_emplace(key, std::move(entry)).second;
}

std::shared_ptr<LOSessionEntry> loSessionFind(std::string_view key) {
  const auto found = loSessionMap.find(key);
  return found != loSessionMap.end() ? found->second : nullptr;
}

void loSessionEraseByOwner(const DeviceSession* owner) {
  for (auto item = loSessionMap.begin(); item != loSessionMap.end();) {
    if (item->second != nullptr && item->second->owner == owner) {
      item->second->close();
      item = loSessionMap.erase(item);
    } else {
      ++item;
    }
  }
}

bool LOSessionEntry::beginCall() noexcept {
  std::lock_guard lock(callMutex_);
  if (closed_) {
    return false;
  }
  ++calls_;
  return true;
}

void LOSessionEntry::endCall() noexcept {
  {
    std::lock_guard lock(callMutex_);
    --calls_;
  }
  callsEnded_.notify_all();
}

void LOSessionEntry::close() noexcept {
  {
    std::unique_lock lock(callMutex_);
    closed_ = true;
    callsEnded_.wait(lock, [this] { return calls_ == 0; });
  }
  session.reset();
  entryTable.reset();
}

}  // namespace vq8217hal
