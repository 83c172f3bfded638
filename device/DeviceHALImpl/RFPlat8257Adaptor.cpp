#include "device/DeviceHALImpl/RFPlat8257Adaptor.h"

#include "device/DeviceHALImpl/LOSessionMap.h"
#include "rfconfig/vqGENRSession/vqGENRSession.h"
#include "status/errors/Exception.h"

namespace rfplat {

void RFPlat8257Adaptor::unsupported() { VQERR_THROW(vqapalerr_featureUnsupported); }

double RFPlat8257Adaptor::getTemperature(const char* /*sensor*/, int32_t /*argument*/) {
  // Marked for the call: a device_close on another thread waits for the
  // reading, then closes the driver session.
  const std::shared_ptr<vq8217hal::LOSessionEntry> entry = registration_.lock();
  if (entry == nullptr || !entry->beginCall()) {
    VQERR_THROW(vqapalerr_invalidParameter);  // its device session is closed
  }
  struct CallEnd {
    vq8217hal::LOSessionEntry& entry;
    ~CallEnd() { entry.endCall(); }
  } const callEnd{*entry};
  return session_->getAttributeViReal64("", kTemperatureAttribute);
}

}  // namespace rfplat
