#include "device/DeviceHALImpl/RFPlatFactory.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "device/DeviceHALImpl/RFPlat8257Adaptor.h"
#include "platform/RFPlatImpl/RFPlatDispatchSession.h"
#include "platform/RFPlatImpl/RFPlatSession.h"
#include "proxies/tInterfaceProxy_rfplat.h"
#include "rfconfig/vqGENRSession/vqGENRSession.h"
#include "status/errors/Boundary.h"
#include "status/errors/Exception.h"
#include "status/errors/HandleConverters.h"
#include "status/vqjsonlh/jsonlh.h"
#include "vq8217hal_rfplat.h"

namespace rfplat {

std::unique_ptr<RFPlatInterface> makeLOAdaptor8257(const std::shared_ptr<vq8217hal::LOSessionEntry>& entry) {
  if (entry == nullptr || entry->session == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  return std::make_unique<RFPlat8257Adaptor>(entry->session.get(), entry);
}

}  // namespace rfplat

namespace vq8217hal {

namespace {

constexpr long kPid8257 = 0x6B41;
constexpr long kPid8277 = 0x6B52;

// The platform kernel proxy of a module, open on its device interface path.
std::shared_ptr<sdihal::iInterfaceProxy_rfplat> openProxy(const char* path) {
  auto proxy = std::make_shared<sdihal::tInterfaceProxy_rfplat>();
  nVQAPALS100::tStatus status;
  proxy->open(path, status);
  vqerr::throwIfFailed(status);
  return std::shared_ptr<sdihal::iInterfaceProxy_rfplat>(proxy, proxy.get());
}

// The RF platform session of a module over its open proxy.
std::unique_ptr<rfplat::RFPlatInterface> sessionOver(std::shared_ptr<sdihal::iInterfaceProxy_rfplat> kernel) {
  return std::make_unique<rfplat::RFPlatSession>(std::move(kernel), std::string());
}

}  // namespace

std::unique_ptr<rfplat::RFPlatInterface> rfplatCreateInstance(const char* options, const char* reserved) {
  if (reserved != nullptr && *reserved != '\0') {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  if (options == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  // A trial parse: a text that does not parse, for whatever reason (memory
  // included), is no JSON; a path text is used as it is.
  const vqjsonlh::JsonItemPtr tree(cJSON_Parse(options));
  const cJSON* root = tree.get();
  const cJSON* lo = cJSON_GetObjectItem(root, "lo");
  const char* loResourceName = vqjsonlh::findString(lo, "resourceName");

  const char* devicePath = options[0] == '/' ? options : vqjsonlh::findString(root, "deviceInterfacePath");
  if (devicePath == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  // The device's session is made where each kind of module needs it, after
  // the options that can refuse the open have been read.
  auto deviceKernel = openProxy(devicePath);
  if (loResourceName == nullptr || *loResourceName == '\0') {
    return sessionOver(std::move(deviceKernel));
  }
  const char* pidText = vqjsonlh::findString(lo, "pid");
  if (pidText == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  const long pid = std::strtol(pidText, nullptr, 10);
  if (pid == kPid8257) {
    std::lock_guard lock(loSessionMutex);
    auto device = sessionOver(std::move(deviceKernel));
    // Without the session UID there is no key to look for: a software fault.
    const char* sessionUID = vqjsonlh::findString(root, "sessionUID");
    if (sessionUID == nullptr) {
      VQERR_THROW(vqapalerr_softwareFaultAPALInternalUseOnly);
    }
    auto entry = loSessionFind(loSessionKey(loResourceName, sessionUID));
    if (entry == nullptr) {
      VQERR_THROW(vqapalerr_invalidParameter);
    }
    auto adaptor = rfplat::makeLOAdaptor8257(entry);
    return std::make_unique<rfplat::RFPlatDispatchSession>(std::move(device), std::move(adaptor), nullptr, nullptr);
  }
  if (pid == kPid8277) {
    auto device = sessionOver(std::move(deviceKernel));
    // Without the member the open is tried on no path at all and fails.
    auto module = sessionOver(openProxy(vqjsonlh::findString(lo, "deviceInterfacePath")));
    return std::make_unique<rfplat::RFPlatDispatchSession>(std::move(device), std::move(module), nullptr, nullptr);
  }
  VQERR_THROW(vqapalerr_invalidParameter);
}

}  // namespace vq8217hal

extern "C" {

VQRFPLAT_API int32_t rfplat_open(const char* options, const char* reserved, void** handle) {
  return vqerr::boundary::callInt([&] {
    if (handle == nullptr || *handle != nullptr) {
      VQERR_THROW(vqapalerr_invalidParameter);
    }
    *handle = vq8217hal::rfplatHandleFromSession(nullptr, vq8217hal::rfplatCreateInstance(options, reserved));
  });
}

}  // extern "C"
