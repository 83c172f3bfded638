// The exported settingsHal_ family: each reports into the caller's status
// record (an error already there is kept) and does nothing with a null one.
// Pointer arguments are checked first, then the handle is converted, then
// one call is made on the settings session.
#include <cstdint>

#include "status/errors/HandleConverters.h"
#include "status/errors/KernelCalls.h"
#include "status/errors/Boundary.h"
#include "timing/SettingsHALImpl/SettingsHALSession.h"
#include "timing/TimingSupport.h"
#include "vq8217hal_settingshal.h"

namespace {

using settingshal::SettingsHALInterface;

template <class Call>
void reported(vq8217hal_Status* status, Call&& call) {
  vqerr::boundary::callStatus(reinterpret_cast<vqerr::Status*>(status), std::forward<Call>(call));
}

SettingsHALInterface& settingsSession(void* handle) { return *vq8217hal::settingsHalSessionFromHandle(handle); }

}  // namespace

extern "C" {

// Without the 8277 LO module the context is null: the handle stays null and
// every later call on it is -52005.
void settingsHal_open(void* /*reserved*/, void* context, void** handle, vq8217hal_Status* status) {
  reported(status, [&] {
    if (handle == nullptr || *handle != nullptr) {
      VQERR_THROW(vqapalerr_invalidParameter);
    }
    if (context != nullptr) {
      auto* session = static_cast<SettingsHALInterface*>(context);
      vq8217hal::storeHandle(handle, vq8217hal::settingsHalHandleFromSession(nullptr, session));
    }
  });
}

void settingsHal_close(void* handle) {
  vqerr::boundary::callQuietly([&] { vq8217hal::settingsHalCloseHandle(handle); });
}

void settingsHal_deploy(void* handle, const void* data, uint64_t length, vq8217hal_Status* status) {
  reported(status, [&] {
    vqcall::requirePointer(timing::neededIf(length != 0, data));
    settingsSession(handle).deploy(data, length);
  });
}

void settingsHal_sendMessage(void* handle, const void* payload, uint32_t payloadSize, uint32_t a, uint64_t b,
                             uint32_t c, uint64_t d, uint32_t e, vq8217hal_Status* status) {
  reported(status, [&] {
    vqcall::requirePointer(timing::neededIf(payloadSize != 0, payload));
    settingsSession(handle).sendMessage(payload, payloadSize, a, b, c, d, e);
  });
}

}  // extern "C"
