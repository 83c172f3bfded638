#include "device/DeviceHALImpl/RFPlat8257Adaptor.h"

#include "rfconfig/vqGENRSession/vqGENRSession.h"
#include "status/errors/Exception.h"

namespace rfplat {

void RFPlat8257Adaptor::unsupported() { VQERR_THROW(vqapalerr_featureUnsupported); }

double RFPlat8257Adaptor::getTemperature(const char* /*sensor*/, int32_t /*argument*/) {
  return session_->getAttributeViReal64("", kTemperatureAttribute);
}

}  // namespace rfplat
