// The exported p2p_ family: each function checks its pointers, then its
// handle, calls the session with a fresh platform status, writes its outputs
// (also after a failure) and returns the status code.
#include <cjson/cJSON.h>

#include <memory>
#include <utility>

#include "status/errors/HandleConverters.h"
#include "p2p/P2PHALImpl/P2PErrors.h"
#include "p2p/P2PHALImpl/P2PHALSession.h"
#include "status/errors/Boundary.h"
#include "vq8217hal_p2p.h"

namespace vq8217hal {

void* p2pHandleFromSession(void* /*unused*/, std::shared_ptr<p2phal::p2pHALSession> session) {
  return ownedHandleFromSession(std::move(session));
}

void p2pCloseHandle(void* handle) noexcept {
  vqerr::boundary::closeHandle(handle, vqerr::boundary::handleKind<p2phal::p2pHALSession>());
}

}  // namespace vq8217hal

namespace {

void require(const void* pointer) {
  if (pointer == nullptr) {
    VQ_P2P_THROW_AT(p2phal::kExportsUnit, vqapalerr_invalidParameter);
  }
}

// One export: call(status) checks, converts the handle and calls the
// session; a thrown refusal gives its own code, else the status's.
template <class Call>
int32_t run(Call&& call) {
  nVQAPALS100::tStatus status;
  const int32_t thrown = vqerr::boundary::callInt([&] { std::forward<Call>(call)(status); });
  return thrown != 0 ? thrown : static_cast<int32_t>(status.code);
}

p2phal::p2pHALSession& session(void* handle) { return *vq8217hal::p2pSessionFromHandle(handle); }

// Exports that read one value of an endpoint: (name, output type).
#define VQ_P2P_INDEXED_READS(X)              \
  X(getEndpointHandle, uint32_t)             \
  X(getEndpointSize, uint64_t)               \
  X(getMostSamplesInSource, uint64_t)        \
  X(getSamplesTransferred, uint64_t)         \
  X(getSamplesInEndpoint, uint64_t)          \
  X(getSpaceAvailableInSink, uint64_t)       \
  X(getMostSpaceAvailableInSink, uint64_t)   \
  X(getSampleQuantum, uint64_t)              \
  X(getHasOverflowed, uint32_t)              \
  X(isEndpointValid, uint8_t)

// Exports without arguments or results.
#define VQ_P2P_ACTIONS(X) X(initiateSource) X(abortSource) X(initiateSink) X(abortSink)

}  // namespace

extern "C" {

int32_t p2p_open(const char* deviceDescription, const char* endpointDescription, void** handle) {
  return run([&](nVQAPALS100::tStatus& status) {
    require(handle);
    require(deviceDescription);
    require(endpointDescription);
    const std::unique_ptr<cJSON, void (*)(cJSON*)> device(cJSON_Parse(deviceDescription), cJSON_Delete);
    const cJSON* path = cJSON_GetObjectItemCaseSensitive(device.get(), "deviceInterfacePath");
    // Made shared at once: the handle keeps the session, and nothing is
    // allocated for it once the session is built.
    auto created = std::make_shared<p2phal::p2pHALSession>(cJSON_IsString(path) ? path->valuestring : nullptr,
                                                           endpointDescription, status);
    // Stored also when construction failed: such a handle answers errors
    // and is closed with p2p_close. Whatever the variable held before is
    // overwritten, not looked at.
    *handle = vq8217hal::p2pHandleFromSession(nullptr, std::move(created));
  });
}

void p2p_close(void* handle) {
  vqerr::boundary::callQuietly([&] {
    if (handle != nullptr) {
      vq8217hal::p2pCloseHandle(handle);
    }
  });
}

int32_t p2p_getNumEndpointsAvailable(void* handle, uint64_t* count) {
  return run([&](nVQAPALS100::tStatus& status) {
    require(count);
    *count = session(handle).getNumEndpointsAvailable(status);
  });
}

#define VQ_P2P_DEFINE_INDEXED_READ(name, type)                          \
  int32_t p2p_##name(void* handle, uint32_t index, type* value) {       \
    return run([&](nVQAPALS100::tStatus& status) {                      \
      require(value);                                                   \
      *value = static_cast<type>(session(handle).name(index, status));  \
    });                                                                 \
  }
VQ_P2P_INDEXED_READS(VQ_P2P_DEFINE_INDEXED_READ)
#undef VQ_P2P_DEFINE_INDEXED_READ

#define VQ_P2P_DEFINE_ACTION(name)                                                              \
  int32_t p2p_##name(void* handle) {                                                            \
    return run([&](nVQAPALS100::tStatus& status) { session(handle).name(status); });            \
  }
VQ_P2P_ACTIONS(VQ_P2P_DEFINE_ACTION)
#undef VQ_P2P_DEFINE_ACTION

int32_t p2p_setEnabled(void* handle, uint32_t index, int32_t enable) {
  return run([&](nVQAPALS100::tStatus& status) { session(handle).setEnabled(index, enable != 0, status); });
}

int32_t p2p_setOnboardMemoryEnabled(void* handle, int32_t enable) {
  return run([&](nVQAPALS100::tStatus& status) { session(handle).setOnboardMemoryEnabled(enable != 0, status); });
}

int32_t p2p_checkAcquisitionStatus(void* handle, uint32_t* result) {
  return run([&](nVQAPALS100::tStatus& status) {
    require(result);
    *result = session(handle).checkAcquisitionStatus(status) ? 1 : 0;
  });
}

int32_t p2p_setNumberOfSamplesToWrite(void* handle, uint64_t count) {
  return run([&](nVQAPALS100::tStatus& status) { session(handle).setNumberOfSamplesToWrite(count, status); });
}

// The flag sent is 0; the flag written back is the kernel's (0 when no
// request was made).
int32_t p2p_checkGenerationStatus(void* handle, uint32_t* result, uint32_t* flag) {
  return run([&](nVQAPALS100::tStatus& status) {
    require(flag);
    require(result);
    bool kernelFlag = false;
    *result = session(handle).checkGenerationStatus(kernelFlag, status) ? 1 : 0;
    *flag = kernelFlag ? 1 : 0;
  });
}

int32_t p2p_setNumberOfSamplesToRead(void* handle, uint32_t index, uint64_t count) {
  return run([&](nVQAPALS100::tStatus& status) { session(handle).setNumberOfSamplesToRead(index, count, status); });
}

int32_t p2p_programEndpointFullnessTrigger(void* handle, uint32_t index, const uint64_t* level) {
  return run([&](nVQAPALS100::tStatus& status) {
    require(level);
    session(handle).programEndpointFullnessTrigger(index, *level, status);
  });
}

}  // extern "C"
