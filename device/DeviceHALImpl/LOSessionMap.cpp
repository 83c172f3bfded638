#include "device/DeviceHALImpl/LOSessionMap.h"

#include <utility>

namespace vq8217hal {

LOSessionMap loSessionMap;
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
  std::erase_if(loSessionMap,
                [owner](const auto& item) { return item.second != nullptr && item.second->owner == owner; });
}

}  // namespace vq8217hal
