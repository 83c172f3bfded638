// The exported-call boundary: every exported function turns its handle into
// the object behind it, makes one call and turns exceptions into codes.
// Handles are those of status/errors/Handles.h; each helper below is one call
// scope, so that what the call looked up stays alive until it returns.
//
//   int32_t rfplat_getTemperature(void* handle, ...) {
//     return vqerr::boundary::invoke<rfplat::RFPlatInterface>(
//         handle, [&](rfplat::RFPlatInterface& session) { session.getTemperature(...); });
//   }
#pragma once
#include <cstdint>
#include <new>
#include <utility>

#include "status/errors/Exception.h"
#include "status/errors/Handles.h"
#include "status/vqapal/trace.h"

namespace vqerr::boundary {

inline constexpr int32_t kMemoryFull = vqapalerr_memoryFull;
inline constexpr int32_t kSoftwareFault = vqapalerr_softwareFaultAPALInternalUseOnly;

// Families that return the code.
template <class Call>
int32_t callInt(Call&& call) noexcept {
  const CallScope scope;
  try {
    std::forward<Call>(call)();
    return 0;
  } catch (const ExceptionBase& error) {
    return error.status.code;
  } catch (const std::bad_alloc&) {
    return kMemoryFull;
  } catch (...) {
    return kSoftwareFault;
  }
}

// As callInt, for calls whose callers see only the code: a failure is also
// traced with its elaboration (or the exception's text), named by function,
// at the diagnostic level (silent unless the trace threshold is lowered).
template <class Call>
int32_t callIntTraced(const char* function, Call&& call) noexcept {
  const CallScope scope;
  try {
    std::forward<Call>(call)();
    return 0;
  } catch (const ExceptionBase& error) {
    VQ_TRACE(sdihal::nVQAPAL000::kDiagnosticTraceLevel, "%s: %d %s", function, static_cast<int>(error.status.code),
             error.status.text());
    return error.status.code;
  } catch (const std::bad_alloc&) {
    return kMemoryFull;
  } catch (const std::exception& error) {
    VQ_TRACE(sdihal::nVQAPAL000::kDiagnosticTraceLevel, "%s: %s", function, error.what());
    return kSoftwareFault;
  } catch (...) {
    return kSoftwareFault;
  }
}

// Families that report into the caller's status; a null status does nothing.
template <class Call>
void callStatus(Status* status, Call&& call) noexcept {
  if (status == nullptr) {
    return;
  }
  const CallScope scope;
  try {
    std::forward<Call>(call)();
  } catch (ExceptionBase& error) {
    status->mergeMove(error.status);
  } catch (const std::bad_alloc&) {
    status->setCode(kMemoryFull);
  } catch (...) {
    status->setCode(kSoftwareFault);
  }
}

// Close functions report nothing.
template <class Call>
void callQuietly(Call&& call) noexcept {
  const CallScope scope;
  try {
    std::forward<Call>(call)();
  } catch (...) {
  }
}

// The object behind a family handle of that interface; a null, closed or
// foreign handle is an invalid parameter (-52005). Inside a boundary helper
// the object stays alive until the helper returns.
template <class Interface>
__attribute__((always_inline)) inline Interface& sessionFromHandle(void* handle) {
  return *static_cast<Interface*>(objectFromHandle(handle, handleKind<Interface>()));
}

template <class Interface, class Call>
int32_t invoke(void* handle, Call&& call) noexcept {
  return callInt([&] { std::forward<Call>(call)(sessionFromHandle<Interface>(handle)); });
}

template <class Interface, class Call>
void invokeWithStatus(void* handle, Status* status, Call&& call) noexcept {
  callStatus(status, [&] { std::forward<Call>(call)(sessionFromHandle<Interface>(handle)); });
}

}  // namespace vqerr::boundary
