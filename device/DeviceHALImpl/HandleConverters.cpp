#include "device/DeviceHALImpl/HandleConverters.h"

#include "platform/RFPlatImpl/RFPlatInterface.h"

namespace vq8217hal {

void rfplatCloseHandle(void* handle) noexcept { delete static_cast<rfplat::RFPlatInterface*>(handle); }

void storeHandle(void** handleOut, void* handle) {
  if (handleOut == nullptr || *handleOut != nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  *handleOut = handle;
}

}  // namespace vq8217hal
