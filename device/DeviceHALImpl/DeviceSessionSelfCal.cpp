// The builder of the self-calibration context: the transceiver's
// self-calibration session over the calibration library of its product.
#include <cjson/cJSON.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "selfcal/SelfCalHALImpl/SelfCalHALSession.h"
#include "status/errors/Exception.h"

namespace vq8217hal {

namespace {

constexpr int32_t kPidGroupB = 0x6B96;
constexpr int32_t kPid8237 = 0x6BA7;

const char* textMember(const cJSON* object, const char* name) {
  const cJSON* item = cJSON_GetObjectItem(object, name);
  return cJSON_IsString(item) ? item->valuestring : nullptr;
}

// Decimal text; anything else reads as 0.
int32_t decimalOf(const char* text) { return text != nullptr ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : 0; }

const char* libraryOf(int32_t pid) {
  switch (pid) {
    case kPidGroupB: return "vqtrxgroupbselfcal.so";
    case kPid8237: return "libvqtrx8237cal.so";
    default: return nullptr;
  }
}

[[noreturn]] void refuse() {
  ::vqerr::throwCode(::vqerr::vqapalerr_invalidParameter,
                     VQERR_LOCATION_OF(vqapalerr_invalidParameter, VQ_COMPONENT_NAME));
}

}  // namespace

void* DeviceSession::getSelfCalSession(ContextSlot& slot) {
  const cJSON* tree = options();
  const char* bitfileName = textMember(tree, "bitfileName");
  const char* library = libraryOf(decimalOf(textMember(tree, "pid")));
  if (bitfileName == nullptr || library == nullptr) refuse();
  const char* loName = lookupLoOption(tree, "resourceName");
  const std::string loResourceName = loName != nullptr ? loName : "";
  if (!loResourceName.empty()) {
    switch (decimalOf(lookupLoOption(tree, "pid"))) {
      case kPidLO8277: break;
      // The companion 8257 calibrates through its generator driver, which
      // this library does not drive for self-calibration yet.
      case kPidLO8257: VQERR_THROW(vqapalerr_featureUnsupported);
      default: refuse();
    }
  }
  auto session = std::make_unique<selfcalhal::SelfCalHALSession>(resourceName(), bitfileName, loResourceName, library);
  auto* handedOut = static_cast<selfcalhal::SelfCalHALInterface*>(session.get());
  slot.keep(std::move(session), static_cast<void*>(handedOut));
  return handedOut;
}

}  // namespace vq8217hal
