// The exported usergen_ family: a stand-alone kernel proxy of the user
// generation requests on the device file the options name. Every function
// works on a platform status record and returns its code.
#include <cjson/cJSON.h>

#include <memory>
#include <new>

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

// The proxy behind a handle, or null (with -52005 recorded) for a null,
// closed or foreign one. The caller's call scope keeps it alive.
Proxy* proxyOf(void* handle, nVQAPALS100::tStatus& status, uint64_t line) {
  if (handle != nullptr) {
    try {
      return &vqerr::boundary::sessionFromHandle<Proxy>(handle);
    } catch (...) {
    }
  }
  refuse(status, line);
  return nullptr;
}

int32_t code(const nVQAPALS100::tStatus& status) { return static_cast<int32_t>(status.code); }

}  // namespace

}  // namespace usergenhal

using usergenhal::code;
using usergenhal::Proxy;
using usergenhal::proxyOf;
using usergenhal::refuse;

extern "C" {

VQUSERGEN_API int32_t usergen_open(const char* options, const char* reserved, void** handle) {
  const vqerr::boundary::CallScope scope;
  nVQAPALS100::tStatus status;
  if (handle == nullptr || options == nullptr || *options == '\0') refuse(status, __LINE__);
  if (reserved != nullptr && *reserved != '\0') refuse(status, __LINE__);
  if (status.isError()) return code(status);
  *handle = nullptr;
  const vqjsonlh::JsonItemPtr tree(cJSON_Parse(options));
  const cJSON* path = cJSON_GetObjectItemCaseSensitive(tree.get(), "deviceInterfacePath");
  if (!cJSON_IsString(path) || path->valuestring == nullptr) refuse(status, __LINE__);
  if (status.isError()) return code(status);
  std::shared_ptr<Proxy> proxy(new (std::nothrow) Proxy());
  if (!proxy) {
    status.setCode(nVQAPALS100::tStatus::kMemoryFull, VQ_COMPONENT_NAME, usergenhal::kExportsUnit, __LINE__);
    return code(status);
  }
  proxy->open(path->valuestring, status);
  if (status.isError()) return code(status);
  try {
    *handle = vqerr::boundary::openOwnedHandle(vqerr::boundary::handleKind<Proxy>(), proxy.get(), proxy);
  } catch (const std::bad_alloc&) {
    return vqerr::boundary::kMemoryFull;
  } catch (...) {
    return vqerr::boundary::kSoftwareFault;
  }
  return code(status);
}

VQUSERGEN_API void usergen_close(void* handle) {
  if (handle != nullptr) {
    vqerr::boundary::closeHandle(handle, vqerr::boundary::handleKind<Proxy>());
  }
}

VQUSERGEN_API int32_t usergen_initiate(void* handle) {
  const vqerr::boundary::CallScope scope;
  nVQAPALS100::tStatus status;
  if (Proxy* proxy = proxyOf(handle, status, __LINE__)) proxy->initiate(status);
  return code(status);
}

VQUSERGEN_API int32_t usergen_abort(void* handle) {
  const vqerr::boundary::CallScope scope;
  nVQAPALS100::tStatus status;
  if (Proxy* proxy = proxyOf(handle, status, __LINE__)) proxy->abort(status);
  return code(status);
}

VQUSERGEN_API int32_t usergen_checkGenerationStatus(void* handle, int32_t* first, int32_t* second) {
  const vqerr::boundary::CallScope scope;
  nVQAPALS100::tStatus status;
  if (first == nullptr || second == nullptr) {
    refuse(status, __LINE__);
    return code(status);
  }
  if (Proxy* proxy = proxyOf(handle, status, __LINE__)) proxy->checkGenerationStatus(first, second, status);
  return code(status);
}

}  // extern "C"
