// The builder of the self-calibration context: the transceiver's
// self-calibration session over the calibration library of its product,
// with the 8257 LO module a dispatch over it and the module's adaptor.
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "device/DeviceHALImpl/LOSessionMap.h"
#include "selfcal/DeviceHALImpl/SelfCal8257Adaptor.h"
#include "selfcal/DeviceHALImpl/SelfCalDispatchSession.h"
#include "selfcal/SelfCalHALImpl/SelfCalHALSession.h"
#include "status/errors/Exception.h"
#include "status/vqjsonlh/jsonlh.h"

namespace vq8217hal {

namespace {

constexpr int32_t kPidGroupB = 0x6B96;
constexpr int32_t kPid8237 = 0x6BA7;

// Decimal text as by strtol, kept in 32 bits; anything else reads as 0.
int32_t decimalOf(const char* text) {
  if (text == nullptr) return 0;
  return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

const char* libraryOf(int32_t pid) {
  switch (pid) {
    case kPidGroupB: return "vqtrxgroupbselfcal.so";
    case kPid8237: return "libvqtrx8237cal.so";
    default: return nullptr;
  }
}

// Reported at the library's shared parameter-check site.
[[noreturn]] void refuse() {
  static constexpr vqerr::ErrorLocation kInvalidParameterSite{"HALUtilities/ErrorHandling", 134, VQ_COMPONENT_NAME,
                                                              "vqapalerr_invalidParameter"};
  ::vqerr::throwCode(::vqerr::vqapalerr_invalidParameter, &kInvalidParameterSite);
}

}  // namespace

std::unique_ptr<selfcalhal::SelfCalHALSession> DeviceSession::makeSelfCalSession(std::string deviceResourceName,
                                                                                std::string bitfileName,
                                                                                std::string loResourceName,
                                                                                std::string libraryPath) {
  return std::make_unique<selfcalhal::SelfCalHALSession>(std::move(deviceResourceName), std::move(bitfileName),
                                                         std::move(loResourceName), std::move(libraryPath));
}

void* DeviceSession::getSelfCalSession(ContextSlot& slot) {
  const cJSON* tree = options();
  const char* bitfileName = vqjsonlh::findString(tree, "bitfileName");
  const char* library = libraryOf(decimalOf(vqjsonlh::findString(tree, "pid")));
  if (bitfileName == nullptr || library == nullptr) refuse();
  // The LO resource name is read where it lies in the options; the session
  // takes its own copy when it is made, after the LO checks.
  const char* loName = lookupLoOption(tree, "resourceName");
  const char* loResourceName = loName != nullptr ? loName : "";
  bool with8257 = false;
  if (*loResourceName != '\0') {
    switch (decimalOf(lookupLoOption(tree, "pid"))) {
      case kPidLO8277: break;
      case kPidLO8257: with8257 = true; break;
      default: refuse();
    }
  }
  std::unique_ptr<selfcalhal::SelfCalHALInterface> session;
  if (with8257) {
    // Held from before the transceiver's session is made.
    std::lock_guard lock(loSessionMutex);
    auto own = makeSelfCalSession(resourceName(), bitfileName, loResourceName, library);
    auto adaptor = std::make_unique<selfcalhal::SelfCal8257Adaptor>(generatorDriverOf(*this));
    session = std::make_unique<selfcalhal::SelfCalDispatchSession>(std::move(own), std::move(adaptor));
  } else {
    session = makeSelfCalSession(resourceName(), bitfileName, loResourceName, library);
  }
  auto* handedOut = session.get();
  slot.keep(std::move(session), static_cast<void*>(handedOut));
  return handedOut;
}

}  // namespace vq8217hal
