// The exported routinghal_ family: the pointers each function needs, then
// the handle, then one call on the routing interface; failures are merged
// into the caller's status.
#include <utility>

#include "status/errors/HandleConverters.h"
#include "routing/RoutingHALImpl/RoutingHALSession.h"
#include "status/errors/Boundary.h"
#include "vq8217hal_routing.h"

namespace routinghal {

namespace {

// Refuses a null text pointer before the handle is converted and used.
void require(const void* pointer) {
  if (pointer == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

// Turns the caller's handle back into its routing interface through the handle converters.
RoutingHALInterface& session(void* handle) { return *vq8217hal::routinghalSessionFromHandle(handle); }

// False when the call failed (or the status was null).
template <class Call>
bool guarded(vq8217hal_Status* status, Call&& call) {
  bool done = false;
  // callStatus runs the lambda and puts any failure into the caller's status; done becomes true
  // only when the call returned normally.
  vqerr::boundary::callStatus(reinterpret_cast<vqerr::Status*>(status), [&] {
    std::forward<Call>(call)();
    done = true;
  });
  return done;
}

}  // namespace

}  // namespace routinghal

using routinghal::guarded;
using routinghal::require;
using routinghal::session;

extern "C" {

VQROUTING_API void routinghal_open(void* /*reserved*/, void* context, void** handle, vq8217hal_Status* status) {
  guarded(status, [&] {
    // The caller's context is taken as the routing interface and wrapped in a new handle, which
    // storeHandle writes back through `handle`.
    auto* object = static_cast<routinghal::RoutingHALInterface*>(context);
    vq8217hal::storeHandle(handle, vq8217hal::routinghalHandleFromSession(nullptr, object));
  });
}

VQROUTING_API void routinghal_close(void* handle, vq8217hal_Status* status) {
  guarded(status, [&] { vq8217hal::routinghalCloseHandle(handle); });
}

VQROUTING_API void routinghal_sendMessage(void* handle, int32_t message, vq8217hal_Status* status) {
  guarded(status, [&] { session(handle).sendMessage(message); });
}

VQROUTING_API void routinghal_deployImportSignal(void* handle, uint32_t terminal, const char* source,
                                                 vq8217hal_Status* status) {
  guarded(status, [&] {
    require(source);
    session(handle).deployImportSignal(terminal, source);
  });
}

VQROUTING_API void routinghal_deployExportSignal(void* handle, uint32_t terminal, const char* destinations,
                                                 vq8217hal_Status* status) {
  guarded(status, [&] {
    require(destinations);
    session(handle).deployExportSignal(terminal, destinations);
  });
}

VQROUTING_API void routinghal_deployInternalSignal(void* handle, const char* source, const char* destinations,
                                                   vq8217hal_Status* status) {
  guarded(status, [&] {
    require(source);
    require(destinations);
    session(handle).deployInternalSignal(source, destinations);
  });
}

VQROUTING_API const char* routinghal_getTerminalName(void* handle, uint32_t terminal, vq8217hal_Status* status) {
  const char* name = nullptr;
  // On failure the caller gets a null name along with the failing status.
  if (!guarded(status, [&] { name = session(handle).getTerminalName(terminal); })) {
    return nullptr;
  }
  return name;
}

}  // extern "C"
