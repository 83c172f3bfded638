// The exported device family: device_open, device_getContext, device_close.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "status/errors/Boundary.h"
#include "status/errors/Exception.h"
#include "status/errors/jsontext.h"
#include "status/vqapal/trace.h"
#include "vq8217hal_device.h"

namespace vq8217hal {

namespace {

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
  // The instance number's low 32 bits make the high half.
  return makeSubsystemInstance(kind, static_cast<uint32_t>(number));
}

}  // namespace

void* handleFromSessionPtr(std::unique_ptr<DeviceSession> session) {
  DeviceSession* object = session.get();
  // The handle alone owns the session: it keeps it with no holder of its own.
  return vqerr::boundary::openOwnedHandle(vqerr::boundary::handleKind<DeviceSession>(), object, std::move(session));
}

DeviceSession* sessionPtrFromHandle(void* handle) {
  if (handle == nullptr) {
    refuse(VQERR_LOCATION(vqapalerr_invalidParameter), "sessionPtrFromHandle", "null input");
  }
  try {
    return &vqerr::boundary::sessionFromHandle<DeviceSession>(handle);
  } catch (const vqerr::ExceptionBase&) {
    refuse(VQERR_LOCATION(vqapalerr_invalidParameter), "sessionPtrFromHandle", "not an open device session");
  }
}

bool releaseSessionHandle(void* handle) noexcept {
  return vqerr::boundary::closeHandle(handle, vqerr::boundary::handleKind<DeviceSession>());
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
    *handle = handleFromSessionPtr(std::move(session));
  });
}

VQDEVICE_API int32_t device_getContext(void* handle, uint32_t id, uint32_t flag, void** context) {
  return vqerr::boundary::callInt([&] {
    if (context == nullptr) {
      refuse(VQERR_LOCATION(vqapalerr_invalidParameter), "getContext", "contextOut is nullptr");
    }
    // The session stays alive until this call returns, even if another
    // thread closes it meanwhile.
    DeviceSession* session = sessionPtrFromHandle(handle);
    void* object = session->getContext(id, static_cast<uint8_t>(flag));
    // The family's open takes the object from now until the session closes.
    // It is noted once its builder has kept it; noting takes no memory.
    if (const vqerr::boundary::HandleKind family = contextFamily(id)) {
      vqerr::boundary::noteContextObject(handle, family, object);
    }
    *context = object;
  });
}

VQDEVICE_API void device_close(void* handle) {
  // A call still running on the session keeps it until that call returns.
  vqerr::boundary::callQuietly([&] { releaseSessionHandle(handle); });
}
