/*
 * Keeps the process-wide map of companion-LO entries, and counts the calls on each entry so that
 * closing can wait for calls in flight. loSessionMutex guards the map; each entry's callMutex_
 * guards calls_ and closed_. A builder's call goes through Driver::onSession, which begins the
 * call, runs it on the session, and ends it through a scope guard. close sets closed_ first, so no
 * new call begins, then waits for calls_ to reach zero, keeps the session's number, and drops the
 * session and its table outside the lock.
 */
#include "device/DeviceHALImpl/LOSessionMap.h"

#include <utility>

#include "status/errors/Exception.h"
#include "status/errors/HandlesAtUnload.h"

namespace vq8217hal {

namespace {
// The map's end, the library's last step: every entry still in the map (of
// a device session that a host never closed) is closed and erased. The empty
// map is destroyed at an unload; at the process's end it stays, as a host's
// exit handler that runs after the library's end may still close such a
// device session, and closing one walks the map. That session's builders
// then find their entry closed.
class LOSessions {
 public:
  LOSessionMap& map() const noexcept { return *sessions_; }
  // Takes the mutex itself, since loSessionCloseAtEnd walks the map like the other map functions.
  ~LOSessions() {
    std::lock_guard lock(loSessionMutex);
    loSessionCloseAtEnd();
  }

 private:
  vqerr::boundary::KeptAtExit<LOSessionMap> sessions_;
};
const LOSessions loSessions;
}  // namespace

// loSessions is defined above in this file, so it is initialized first and the map exists when
// this reference binds.
LOSessionMap& loSessionMap = loSessions.map();
std::mutex loSessionMutex;

// For example, "LO1" and "abc" give the key "LO1abc"; the reserve makes the two appends a single
// allocation.
std::string loSessionKey(std::string_view loResourceName, std::string_view sessionUID) {
  std::string key;
  key.reserve(loResourceName.size() + sessionUID.size());
  key.append(loResourceName).append(sessionUID);
  return key;
}

// When the key is taken, the existing entry stays and the passed one is dropped along with the
// parameter.
bool loSessionInsert(const std::string& key, std::shared_ptr<LOSessionEntry> entry) {
  return loSessionMap.try_emplace(key, std::move(entry)).second;
}

// std::less<> lets a string_view find the entry without building a string; the returned copy keeps
// the entry alive after the lock is released.
std::shared_ptr<LOSessionEntry> loSessionFind(std::string_view key) {
  const auto found = loSessionMap.find(key);
  return found != loSessionMap.end() ? found->second : nullptr;
}

// erase returns the next iterator, so the loop advances only past kept entries; each close may
// block, under loSessionMutex, until that entry's calls end.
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

// Entries still shared elsewhere, such as by an rfplat adaptor's weak reference being locked, stay
// alive but closed after the clear.
void loSessionCloseAtEnd() noexcept {
  for (auto item = loSessionMap.rbegin(); item != loSessionMap.rend(); ++item) {
    if (item->second != nullptr) {
      item->second->close();
    }
  }
  loSessionMap.clear();
}

// The check and the count happen under one lock, so close cannot slip between them.
bool LOSessionEntry::beginCall() noexcept {
  std::lock_guard lock(callMutex_);
  if (closed_) {
    return false;
  }
  ++calls_;
  return true;
}

// Every waiter is woken after the lock is released, so a waiting close rechecks calls_ at once.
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
    // closed_ is already set, so beginCall refuses new calls while this wait drains the current
    // ones.
    callsEnded_.wait(lock, [this] { return calls_ == 0; });
    if (session != nullptr) {
      closedVi_ = session->getViSession();
    }
  }
  // The session is reset before entryTable, so the session is released before its table is.
  session.reset();
  entryTable.reset();
}

// ---- the session as the builders hand it on

template <class Call>
decltype(auto) LOSessionEntry::Driver::onSession(Call&& call) {
  if (!entry_.beginCall()) {
    VQERR_THROW(vqapalerr_invalidParameter);  // its device session is closed, or the library has ended
  }
  // The guard's destructor runs endCall on a normal return and on an exception from the call,
  // pairing it with the successful beginCall.
  struct CallEnd {
    LOSessionEntry& entry;
    ~CallEnd() { entry.endCall(); }
  } const callEnd{entry_};
  // close resets session only after calls_ reaches zero, so it stays set while this call is
  // counted.
  vqGENRi::vqGENRInterface& session = *entry_.session;
  return call(session);
}

uint32_t LOSessionEntry::Driver::getViSession() const noexcept {
  std::lock_guard lock(entry_.callMutex_);
  // closed_ is set under this lock before session is reset, so a closed entry answers closedVi_
  // without touching session; it stays 0 if no session was ever read.
  return entry_.closed_ || entry_.session == nullptr ? entry_.closedVi_ : entry_.session->getViSession();
}

void LOSessionEntry::Driver::commit() {
  onSession([](vqGENRi::vqGENRInterface& session) { session.commit(); });
}
void LOSessionEntry::Driver::initiate() {
  onSession([](vqGENRi::vqGENRInterface& session) { session.initiate(); });
}
void LOSessionEntry::Driver::abort() {
  onSession([](vqGENRi::vqGENRInterface& session) { session.abort(); });
}
bool LOSessionEntry::Driver::checkGenerationStatus() {
  return onSession([](vqGENRi::vqGENRInterface& session) { return session.checkGenerationStatus(); });
}
void LOSessionEntry::Driver::reset() {
  onSession([](vqGENRi::vqGENRInterface& session) { session.reset(); });
}
void LOSessionEntry::Driver::resetWithOption(int64_t option) {
  onSession([option](vqGENRi::vqGENRInterface& session) { session.resetWithOption(option); });
}
void LOSessionEntry::Driver::resetDevice() {
  onSession([](vqGENRi::vqGENRInterface& session) { session.resetDevice(); });
}
void LOSessionEntry::Driver::selfCal() {
  onSession([](vqGENRi::vqGENRInterface& session) { session.selfCal(); });
}
void LOSessionEntry::Driver::waitUntilSettled(int32_t timeLimitMs) {
  onSession([timeLimitMs](vqGENRi::vqGENRInterface& session) { session.waitUntilSettled(timeLimitMs); });
}
// Capturing by reference is enough because onSession runs the lambda before returning.
int32_t LOSessionEntry::Driver::getAttributeViInt32(const std::string& channel, uint32_t attribute) {
  return onSession([&](vqGENRi::vqGENRInterface& session) { return session.getAttributeViInt32(channel, attribute); });
}
int64_t LOSessionEntry::Driver::getAttributeViInt64(const std::string& channel, uint32_t attribute) {
  return onSession([&](vqGENRi::vqGENRInterface& session) { return session.getAttributeViInt64(channel, attribute); });
}
double LOSessionEntry::Driver::getAttributeViReal64(const std::string& channel, uint32_t attribute) {
  return onSession(
      [&](vqGENRi::vqGENRInterface& session) { return session.getAttributeViReal64(channel, attribute); });
}
std::string LOSessionEntry::Driver::getAttributeViString(const std::string& channel, uint32_t attribute) {
  return onSession(
      [&](vqGENRi::vqGENRInterface& session) { return session.getAttributeViString(channel, attribute); });
}
bool LOSessionEntry::Driver::getAttributeViBoolean(const std::string& channel, uint32_t attribute) {
  return onSession(
      [&](vqGENRi::vqGENRInterface& session) { return session.getAttributeViBoolean(channel, attribute); });
}
void LOSessionEntry::Driver::setAttributeViInt32(const std::string& channel, uint32_t attribute, int32_t value) {
  onSession([&](vqGENRi::vqGENRInterface& session) { session.setAttributeViInt32(channel, attribute, value); });
}
void LOSessionEntry::Driver::setAttributeViInt64(const std::string& channel, uint32_t attribute, int64_t value) {
  onSession([&](vqGENRi::vqGENRInterface& session) { session.setAttributeViInt64(channel, attribute, value); });
}
void LOSessionEntry::Driver::setAttributeViReal64(const std::string& channel, uint32_t attribute, double value) {
  onSession([&](vqGENRi::vqGENRInterface& session) { session.setAttributeViReal64(channel, attribute, value); });
}
void LOSessionEntry::Driver::setAttributeViString(const std::string& channel, uint32_t attribute,
                                                  const std::string& value) {
  onSession([&](vqGENRi::vqGENRInterface& session) { session.setAttributeViString(channel, attribute, value); });
}
void LOSessionEntry::Driver::setAttributeViBoolean(const std::string& channel, uint32_t attribute, bool value) {
  onSession([&](vqGENRi::vqGENRInterface& session) { session.setAttributeViBoolean(channel, attribute, value); });
}

}  // namespace vq8217hal
