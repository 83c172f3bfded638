// The companion-LO session map. With the 8257 LO module one generator-driver
// session serves every object that acts on the module: the device session
// that opened it, that session's configuration, self-calibration and
// list-mode builders, and any rfplat_open handle named after the same LO
// resource and "sessionUID". They meet here, under one process-wide mutex.
//
// The map alone keeps the generator-driver sessions: erasing an entry (when
// the device session that registered it closes) closes its session, and so
// does the library's end for the entries still in the map. The device
// session's builders reach the session through the entry's driver(), which
// marks each call on the entry and refuses it (-52005) once the entry is
// closed; an rfplat_open handle, which may outlive that device session,
// watches the entry through a weak reference and marks its calls the same
// way. Closing waits for a call in flight and then closes the session, never
// under it.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "rfconfig/vqGENRSession/vqGENRSession.h"

namespace vqgenrdynlib {
class vqGENR_API;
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

  // The session as the device session's builders hand it on: every call is
  // marked on the entry, and refused (-52005) once the entry is closed. Lives
  // as long as the entry.
  vqGENRi::vqGENRInterface* driver() noexcept { return &driver_; }

 private:
  class Driver final : public vqGENRi::vqGENRInterface {
   public:
    explicit Driver(LOSessionEntry& entry) noexcept : entry_(entry) {}
    // The session's number; once the entry is closed, the number it had.
    uint32_t getViSession() const noexcept override;
    void commit() override;
    void initiate() override;
    void abort() override;
    bool checkGenerationStatus() override;
    void reset() override;
    void resetWithOption(int64_t option) override;
    void resetDevice() override;
    void selfCal() override;
    void waitUntilSettled(int32_t timeLimitMs) override;
    int32_t getAttributeViInt32(const std::string& channel, uint32_t attribute) override;
    int64_t getAttributeViInt64(const std::string& channel, uint32_t attribute) override;
    double getAttributeViReal64(const std::string& channel, uint32_t attribute) override;
    std::string getAttributeViString(const std::string& channel, uint32_t attribute) override;
    bool getAttributeViBoolean(const std::string& channel, uint32_t attribute) override;
    void setAttributeViInt32(const std::string& channel, uint32_t attribute, int32_t value) override;
    void setAttributeViInt64(const std::string& channel, uint32_t attribute, int64_t value) override;
    void setAttributeViReal64(const std::string& channel, uint32_t attribute, double value) override;
    void setAttributeViString(const std::string& channel, uint32_t attribute, const std::string& value) override;
    void setAttributeViBoolean(const std::string& channel, uint32_t attribute, bool value) override;

   private:
    template <class Call>
    decltype(auto) onSession(Call&& call);
    LOSessionEntry& entry_;
  };

  Driver driver_{*this};
  uint32_t closedVi_ = 0;  // the session's number, kept when it closes
  std::mutex callMutex_;
  std::condition_variable callsEnded_;
  size_t calls_ = 0;
  bool closed_ = false;
};

using LOSessionMap = std::map<std::string, std::shared_ptr<LOSessionEntry>, std::less<>>;

// Created empty at load. At the library's end every entry still in it is
// closed and erased; the empty map is destroyed at an unload and kept at the
// process's end, where a host's later exit handler may still close a device
// session, which walks it.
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
// The library's end: closes every entry, last key first (the order in which
// the map's own destruction takes them), and erases it. A device session
// whose entry this closed finds it refused from then on.
void loSessionCloseAtEnd() noexcept;

}  // namespace vq8217hal
