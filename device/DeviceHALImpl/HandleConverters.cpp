/*
 * Defines the converters that need the platform class complete. These are the owning handle for
 * the RF platform object, its close, and the check that stores a new handle.
 */
#include "device/DeviceHALImpl/HandleConverters.h"

#include "platform/RFPlatImpl/RFPlatInterface.h"

namespace vq8217hal {

void* rfplatHandleFromSession(void* /*unused*/, std::unique_ptr<rfplat::RFPlatInterface> platform) {
  return ownedHandleFromSession(std::move(platform));
}

void rfplatCloseHandle(void* handle) noexcept {
  vqerr::boundary::closeHandle(handle, vqerr::boundary::handleKind<rfplat::RFPlatInterface>());
}

void storeHandle(void** handleOut, void* handle) {
  if (handleOut == nullptr || *handleOut != nullptr) {
    // The new handle is closed before the throw, so a refused store leaves no open handle behind.
    vqerr::boundary::closeHandle(handle);
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  *handleOut = handle;
}

}  // namespace vq8217hal
