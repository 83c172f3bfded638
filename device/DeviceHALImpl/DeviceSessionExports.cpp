// The exported device family: device_open, device_getContext, device_close.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "status/errors/Boundary.h"
#include "status/errors/Exception.h"
#include "status/errors/jsontext.h"
#include "status/vqapal/trace.h"
#include "vq8217hal_device.h"

namespace vq8217hal {

namespace {

// The sessions that device_open made and device_close has not closed.
std::mutex liveSessionsMutex;
std::unordered_set<const DeviceSession*> liveSessions;

[[noreturn]] void refuse(const vqerr::ErrorLocation* location, const char* member, const char* text) {
  vqerr::throwCode(vqerr::vqapalerr_invalidParameter, location, [&](vqerr::Status& status) {
    status.addStringGrowing(jsontext::rootCursor(status.json), member, text);
  });
}

// "none" (also "non"), or "ai/" or "ao/" with an optional decimal instance.
SubsystemInstance parseSubsystem(const char* text) {
  const size_t length = std::strlen(text);
  if (length >= 3 && std::memcmp(text, "none", length < 5 ? length : 5) == 0) {
    return makeSubsystemInstance(kNoSubsystem, 0);
  }
  uint32_t kind = 0;
  if (length >= 3 && std::memcmp(text, "ai/", 3) == 0) {
    kind = kAcquisition;
  } else if (length >= 3 && std::memcmp(text, "ao/", 3) == 0) {
    kind = kGeneration;
  } else {
    throw std::runtime_error("invalid SubsystemInstance type!");
  }
  if (length == 3) {
    return makeSubsystemInstance(kind, 0);
  }
  char* end = nullptr;
  const unsigned long number = std::strtoul(text + 3, &end, 10);
  if (end != text + length) {
    throw std::runtime_error("invalid SubsystemInstance type!");
  }
  // A number beyond 32 bits is no instance either; it stays non-zero.
  return makeSubsystemInstance(kind, number > UINT_MAX ? UINT_MAX : static_cast<uint32_t>(number));
}

}  // namespace

void* handleFromSessionPtr(DeviceSession* session) {
  std::lock_guard lock(liveSessionsMutex);
  liveSessions.insert(session);
  return session;
}

DeviceSession* sessionPtrFromHandle(void* handle) {
  if (handle == nullptr) {
    refuse(VQERR_LOCATION(vqapalerr_invalidParameter), "sessionPtrFromHandle", "null input");
  }
  auto* session = static_cast<DeviceSession*>(handle);
  std::lock_guard lock(liveSessionsMutex);
  if (liveSessions.count(session) == 0) {
    refuse(VQERR_LOCATION(vqapalerr_invalidParameter), "sessionPtrFromHandle", "not an open device session");
  }
  return session;
}

DeviceSession* releaseSessionHandle(void* handle) noexcept {
  auto* session = static_cast<DeviceSession*>(handle);
  std::lock_guard lock(liveSessionsMutex);
  return liveSessions.erase(session) != 0 ? session : nullptr;
}

}  // namespace vq8217hal

using namespace vq8217hal;

VQDEVICE_API int32_t device_open(const char* options, const char* subsystem, void** handle) {
  return vqerr::boundary::callIntTraced(__func__, [&] {
    if (options == nullptr || subsystem == nullptr || handle == nullptr) {
      VQERR_THROW(vqapalerr_invalidParameter);
    }
    *handle = nullptr;
    const SubsystemInstance instance = parseSubsystem(subsystem);
    std::unique_ptr<DeviceSession> session;
    if (kindOf(instance) == kGeneration) {
      session = std::make_unique<GenDeviceSession>(instance, options);
    } else {
      session = std::make_unique<AcqDeviceSession>(instance, options);
    }
    *handle = handleFromSessionPtr(session.get());
    session.release();
  });
}

VQDEVICE_API int32_t device_getContext(void* handle, uint32_t id, uint32_t flag, void** context) {
  return vqerr::boundary::callInt([&] {
    if (context == nullptr) {
      refuse(VQERR_LOCATION(vqapalerr_invalidParameter), "getContext", "contextOut is nullptr");
    }
    DeviceSession* session = sessionPtrFromHandle(handle);
    *context = session->getContext(id, static_cast<uint8_t>(flag));
  });
}

VQDEVICE_API void device_close(void* handle) {
  vqerr::boundary::callQuietly([&] { delete releaseSessionHandle(handle); });
}
