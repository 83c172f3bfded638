// The routing adaptor's plug-in entry points: each checks the host's status
// (nothing is done when it already holds an error), turns the handle into the
// session or iterator and makes one call; status exceptions are merged into
// the host's status and memory exhaustion is -52000.
#include <cstdarg>
#include <memory>
#include <new>
#include <utility>

#include "status/errors/HandleConverters.h"
#include "routing/vqarkra/ARKRoutingAdaptorSession.h"
#include "routing/vqarkra/ARKTerminalIterator.h"
#include "status/errors/Boundary.h"
#include "status/errors/HandlesAtUnload.h"
#include "vq8217hal_routingadaptor.h"

namespace vqark {

namespace {

constexpr int32_t kAPIVersion = 3;

vqerr::Status* statusOf(vq8217hal_Status* status) { return reinterpret_cast<vqerr::Status*>(status); }

void requireArgument(const void* pointer) {
  if (pointer == nullptr) VQERR_THROW(vqapalerr_invalidParameter);
}

// Runs call for a host status that holds no error; returns its result, or
// fallback when it failed or was not run.
template <class Result, class Call>
Result guarded(vq8217hal_Status* hostStatus, Result fallback, Call&& call) noexcept {
  vqerr::Status* status = statusOf(hostStatus);
  if (status == nullptr || status->isError()) return fallback;
  Result result = fallback;
  const vqerr::boundary::CallScope scope;
  try {
    result = std::forward<Call>(call)(*status);
  } catch (vqerr::ExceptionBase& error) {
    status->mergeMove(error.status);
    return fallback;
  } catch (const std::bad_alloc&) {
    status->setCodeWithLocation(vqerr::vqapalerr_memoryFull, VQERR_LOCATION_OF(nVQAPALS100::tStatus::kMemoryFull,
                                                                                VQ_COMPONENT_NAME));
    return fallback;
  } catch (...) {
    status->setCode(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
    return fallback;
  }
  return result;
}

// For calls without a result.
template <class Call>
void guardedVoid(vq8217hal_Status* hostStatus, Call&& call) noexcept {
  guarded(hostStatus, 0, [&](vqerr::Status& status) {
    std::forward<Call>(call)(status);
    return 0;
  });
}

ARKRoutingAdaptorSession& adaptorSession(void* handle) { return *vq8217hal::routingAdaptorSessionFromHandle(handle); }
ARKTerminalIterator& adaptorIterator(void* handle) { return *vq8217hal::terminalIteratorSessionFromHandle(handle); }

void* createSession(const char* path, vqroco_ra_ReallocateFunction reallocate, vqroco_ra_DemotionFunction demotion,
                    void* context, vq8217hal_Status* status) {
  return guarded<void*>(status, nullptr, [&](vqerr::Status&) {
    requireArgument(path);
    auto object = std::make_shared<ARKRoutingAdaptorSession>(
        path, reallocate, demotion, context);
    ARKRoutingAdaptorSession& session = *object;
    // Its notification reader is a thread: the session must not outlive the library.
    vqerr::boundary::letGoOfAtUnload(vqerr::boundary::handleKind<ARKRoutingAdaptorSession>());
    void* handle = vq8217hal::routingAdaptorHandleFromSession(nullptr, std::move(object));
    session.identifyAs(handle);
    return handle;
  });
}

// Calls that report nothing: status exceptions are dropped.
template <class Call>
void quietly(void* handle, Call&& call) noexcept {
  vqerr::boundary::callQuietly([&] { std::forward<Call>(call)(adaptorSession(handle)); });
}

}  // namespace

}  // namespace vqark


extern "C" {

VQROCO_RA_API int32_t vqroco_ra_vq8217hal_getAPIVersion(void) { return vqark::kAPIVersion; }

VQROCO_RA_API void* vqroco_ra_vq8217hal_createSessionWithDemotionFunc(const char* deviceInterfacePath,
                                                                      vqroco_ra_ReallocateFunction reallocate,
                                                                      vqroco_ra_DemotionFunction demotion,
                                                                      void* demotionContext, vq8217hal_Status* status) {
  return vqark::createSession(deviceInterfacePath, reallocate, demotion, demotionContext, status);
}

VQROCO_RA_API void* vqroco_ra_vq8217hal_createSession(const char* deviceInterfacePath,
                                                      vqroco_ra_ReallocateFunction reallocate,
                                                      vq8217hal_Status* status) {
  return vqark::createSession(deviceInterfacePath, reallocate, nullptr, nullptr, status);
}

VQROCO_RA_API void vqroco_ra_vq8217hal_destroySession(void* handle) {
  vqerr::boundary::callQuietly([&] { vq8217hal::routingAdaptorCloseHandle(handle); });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_getHandledConstraints(void* handle, char** answer, vq8217hal_Status* status) {
  vqark::guardedVoid(status, [&](vqerr::Status&) {
    vqark::adaptorSession(handle).getHandledConstraints(reinterpret_cast<void**>(answer));
  });
}

VQROCO_RA_API uint32_t vqroco_ra_vq8217hal_calculateRoute(void* handle, const char* seeds, const char* destinations,
                                                          const char* modifiers, char** answer,
                                                          vq8217hal_Status* status) {
  return vqark::guarded<uint32_t>(status, 0, [&](vqerr::Status&) {
    vqark::requireArgument(seeds);
    vqark::requireArgument(destinations);
    vqark::requireArgument(modifiers);
    return vqark::adaptorSession(handle).calculateRoute(seeds, destinations, modifiers, reinterpret_cast<void**>(answer));
  });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_reserveRoute(void* handle, uint32_t ticket, char** conflicts,
                                                    vq8217hal_Status* status) {
  vqark::guardedVoid(status, [&](vqerr::Status&) {
    vqark::adaptorSession(handle).reserveRoute(ticket, reinterpret_cast<void**>(conflicts));
  });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_programRoute(void* handle, uint32_t ticket, vq8217hal_Status* status) {
  vqark::guardedVoid(status, [&](vqerr::Status&) { vqark::adaptorSession(handle).programRoute(ticket); });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_unprogramRoute(void* handle, uint32_t ticket) {
  vqark::quietly(handle, [&](vqark::ARKRoutingAdaptorSession& object) { object.unprogramRoute(ticket); });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_unreserveRoute(void* handle, uint32_t ticket) {
  vqark::quietly(handle, [&](vqark::ARKRoutingAdaptorSession& object) { object.unreserveRoute(ticket); });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_beginExceptionalRouteDestruction(void* handle, ...) {
  vqark::quietly(handle, [](vqark::ARKRoutingAdaptorSession& object) { object.beginExceptionalRouteDestruction(); });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_destroyRoute(void* handle, uint32_t ticket) {
  vqark::quietly(handle, [&](vqark::ARKRoutingAdaptorSession& object) { object.destroyRoute(ticket); });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_getRouteTerminalPath(void* handle, uint32_t ticket, char** answer,
                                                            vq8217hal_Status* status) {
  vqark::guardedVoid(status, [&](vqerr::Status&) {
    vqark::adaptorSession(handle).getRouteTerminalPath(ticket, reinterpret_cast<void**>(answer));
  });
}

VQROCO_RA_API void* vqroco_ra_vq8217hal_getAllTerminals(void* handle, vq8217hal_Status* status) {
  return vqark::guarded<void*>(status, nullptr, [&](vqerr::Status&) {
    std::shared_ptr<vqroco::TerminalIteratorInterface> made(vqark::adaptorSession(handle).getAllTerminals());
    return vq8217hal::terminalIteratorHandleFromSession(
        nullptr, std::static_pointer_cast<vqark::ARKTerminalIterator>(std::move(made)));
  });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_TerminalIterator_next(void* handle, vq8217hal_Status* status) {
  vqark::guardedVoid(status, [&](vqerr::Status&) { vqark::adaptorIterator(handle).next(); });
}

VQROCO_RA_API bool vqroco_ra_vq8217hal_TerminalIterator_isEnd(void* handle) {
  vq8217hal_Status status{0, 0, nullptr, nullptr};
  status.reallocate = &vqerr::Status::defaultReallocate;
  const bool end = vqark::guarded(&status, true, [&](vqerr::Status&) { return vqark::adaptorIterator(handle).isEnd(); });
  if (status.json != nullptr) status.reallocate(&status, 0);
  return end;
}

VQROCO_RA_API bool vqroco_ra_vq8217hal_TerminalIterator_getBoolAttribute(void* handle, const char* name,
                                                                         vq8217hal_Status* status) {
  return vqark::guarded(status, false, [&](vqerr::Status& host) { return vqark::adaptorIterator(handle).getBoolAttribute(name, host); });
}

VQROCO_RA_API const char* vqroco_ra_vq8217hal_TerminalIterator_getStringAttribute(void* handle, const char* name,
                                                                                  vq8217hal_Status* status) {
  return vqark::guarded<const char*>(status, nullptr,
                              [&](vqerr::Status& host) { return vqark::adaptorIterator(handle).getStringAttribute(name, host); });
}

VQROCO_RA_API uint32_t vqroco_ra_vq8217hal_TerminalIterator_getU32Attribute(void* handle, const char* name,
                                                                            vq8217hal_Status* status) {
  return vqark::guarded<uint32_t>(status, 0,
                           [&](vqerr::Status& host) { return vqark::adaptorIterator(handle).getU32Attribute(name, host); });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_TerminalIterator_resetTerminal(void* handle, const char* resetKind,
                                                                      vq8217hal_Status* status) {
  vqark::guardedVoid(status, [&](vqerr::Status& host) { vqark::adaptorIterator(handle).resetTerminal(resetKind, host); });
}

VQROCO_RA_API uint32_t vqroco_ra_vq8217hal_TerminalIterator_calculateResetTerminal(void* sessionHandle,
                                                                                   void* iteratorHandle,
                                                                                   const char* resetKind,
                                                                                   vq8217hal_Status* status) {
  return vqark::guarded<uint32_t>(status, 0, [&](vqerr::Status&) {
    return vqark::adaptorSession(sessionHandle).calculateResetTerminal(vqark::adaptorIterator(iteratorHandle), resetKind);
  });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_TerminalIterator_destroy(void* handle) {
  vqerr::boundary::callQuietly([&] { vq8217hal::terminalIteratorCloseHandle(handle); });
}

}  // extern "C"
