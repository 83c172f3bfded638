// The exported usergen_ family: a stand-alone kernel proxy of the user
// generation requests on the device file the options name. Every function
// works on a platform status record and returns its code.
#include <cjson/cJSON.h>

#include <memory>

#include "proxies/tInterfaceProxy_usergen.h"
#include "status/errors/Boundary.h"
#include "status/errors/Handles.h"
#include "status/vqjsonlh/jsonlh.h"
#include "vq8217hal_usergen.h"

namespace usergenhal {

namespace {

constexpr const char* kExportsUnit = "UserGenHALImpl/UserGenHALImpl";

using Proxy = sdihal::tInterfaceProxy_usergen;

void refuse(nVQAPALS100::tStatus& status, uint64_t line) {
  status.setCode(nVQAPALS100_tStatus_kInvalidParameter, VQ_COMPONENT_NAME, kExportsUnit, line);
}

int32_t code(const nVQAPALS100::tStatus& status) { return static_cast<int32_t>(status.code); }

// One request on the proxy behind a handle, within one call scope. A null
// handle is -52005, and so is a closed or foreign one; a look-up that runs
// out of memory (a thread's first call) is -52000. Else the request's code.
template <class Request>
int32_t onProxy(void* handle, uint64_t line, Request&& request) noexcept {
  nVQAPALS100::tStatus status;
  if (handle == nullptr) {
    refuse(status, line);
    return code(status);
  }
  const int32_t failed = vqerr::boundary::invoke<Proxy>(handle, [&](Proxy& proxy) { request(proxy, status); });
  return failed != 0 ? failed : code(status);
}

}  // namespace

}  // namespace usergenhal

using usergenhal::code;
using usergenhal::Proxy;
using usergenhal::onProxy;
using usergenhal::refuse;

extern "C" {

VQUSERGEN_API int32_t usergen_open(const char* options, const char* reserved, void** handle) {
  nVQAPALS100::tStatus status;
  if (handle == nullptr || options == nullptr || *options == '\0') refuse(status, __LINE__);
  if (reserved != nullptr && *reserved != '\0') refuse(status, __LINE__);
  if (status.isError()) return code(status);
  *handle = nullptr;
  // Options that do not parse (for want of memory too) are -52005; running
  // out of memory after that is -52000, and a proxy that is not handed out
  // closes its device file as it goes.
  const int32_t failed = vqerr::boundary::callInt([&] {
    const vqjsonlh::JsonItemPtr tree(cJSON_Parse(options));
    const cJSON* path = cJSON_GetObjectItemCaseSensitive(tree.get(), "deviceInterfacePath");
    if (!cJSON_IsString(path) || path->valuestring == nullptr) refuse(status, __LINE__);
    if (status.isError()) return;
    const auto proxy = std::make_shared<Proxy>();
    proxy->open(path->valuestring, status);
    if (status.isError()) return;
    *handle = vqerr::boundary::openOwnedHandle(vqerr::boundary::handleKind<Proxy>(), proxy.get(), proxy);
  });
  return failed != 0 ? failed : code(status);
}

VQUSERGEN_API void usergen_close(void* handle) {
  if (handle != nullptr) {
    vqerr::boundary::closeHandle(handle, vqerr::boundary::handleKind<Proxy>());
  }
}

VQUSERGEN_API int32_t usergen_initiate(void* handle) {
  return onProxy(handle, __LINE__, [](Proxy& proxy, nVQAPALS100::tStatus& status) { proxy.initiate(status); });
}

VQUSERGEN_API int32_t usergen_abort(void* handle) {
  return onProxy(handle, __LINE__, [](Proxy& proxy, nVQAPALS100::tStatus& status) { proxy.abort(status); });
}

VQUSERGEN_API int32_t usergen_checkGenerationStatus(void* handle, int32_t* first, int32_t* second) {
  if (first == nullptr || second == nullptr) {
    nVQAPALS100::tStatus status;
    refuse(status, __LINE__);
    return code(status);
  }
  return onProxy(handle, __LINE__, [&](Proxy& proxy, nVQAPALS100::tStatus& status) {
    proxy.checkGenerationStatus(first, second, status);
  });
}

}  // extern "C"
