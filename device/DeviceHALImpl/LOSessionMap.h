// The companion-LO session map. With the 8257 LO module one generator-driver
// session serves every object that acts on the module: the device session
// that opened it, that session's configuration, self-calibration and
// list-mode builders, and any rfplat_open handle named after the same LO
// resource and "sessionUID". They meet here, under one process-wide mutex.
//
// The map alone keeps its entries: erasing an entry (when the device session
// that registered it closes) closes its generator-driver session. Users hold
// the session as a plain pointer; an rfplat_open handle, which may outlive
// that device session, watches the entry through a weak reference and marks
// each of its calls on the session, so that erasing waits for a call in
// flight and then closes the session, never under it.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vqgenrdynlib {
class vqGENR_API;
}
namespace vqGENRi {
class t57ProxyPolicy;
}

namespace vq8217hal {

class DeviceSession;

struct LOSessionEntry {
  // Declared in this order so that the session goes first, then its table.
  std::shared_ptr<vqgenrdynlib::vqGENR_API> entryTable;
  std::shared_ptr<vqGENRi::t57ProxyPolicy> session;
  // The device session that registered the entry; compared, never used.
  const DeviceSession* owner = nullptr;

  // A call on the session by a user that may outlive the device session:
  // beginCall is false once the entry is closed (nothing may reach the
  // session then); a true beginCall is followed by one endCall.
  bool beginCall() noexcept;
  void endCall() noexcept;
  // Waits for the calls in flight to end, then closes the session and frees
  // its table; calls that come later are refused.
  void close() noexcept;

 private:
  std::mutex callMutex_;
  std::condition_variable callsEnded_;
  size_t calls_ = 0;
  bool closed_ = false;
};

using LOSessionMap = std::map<std::string, std::shared_ptr<LOSessionEntry>, std::less<>>;

// Created empty at load, destroyed at unload with any entries left; kept
// at the process's end.
extern LOSessionMap& loSessionMap;
// Not recursive: nothing that runs while it is held may take it again.
extern std::mutex loSessionMutex;

// The key: the LO resource name directly followed by the session UID.
std::string loSessionKey(std::string_view loResourceName, std::string_view sessionUID);

// The caller holds loSessionMutex for each of these.
// Adds the entry when the key is free; false (and nothing kept) otherwise.
bool loSessionInsert(const std::string& key, std::shared_ptr<LOSessionEntry> entry);
// The entry under the key, or null.
std::shared_ptr<LOSessionEntry> loSessionFind(std::string_view key);
// Erases and closes every entry that the device session registered (each
// once the calls in flight on it have ended); the others stay.
void loSessionEraseByOwner(const DeviceSession* owner);

}  // namespace vq8217hal
