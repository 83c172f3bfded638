#include "device/DeviceHALImpl/RFPlat8257Adaptor.h"

#include "rfconfig/vqGENRSession/vqGENRSession.h"
#include "status/errors/Exception.h"

namespace rfplat {

void RFPlat8257Adaptor::unsupported() { VQERR_THROW(vqapalerr_featureUnsupported); }

double RFPlat8257Adaptor::getTemperature(const char* /*sensor*/, int32_t /*argument*/) {
  // Held for the call: a device_close on another thread closes the driver
  // session once the reading is done.
  const std::shared_ptr<const void> registered = registration_.lock();
  if (registered == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);  // its device session is closed
  }
  return session_->getAttributeViReal64("", kTemperatureAttribute);
}

}  // namespace rfplat
