// The exported reservation_ family: the handle, then one call on the
// reservation interface; a failure is returned as its code.
#include "status/errors/HandleConverters.h"
#include "reservation/ReservationHALImpl/ReservationHALInterface.h"
#include "status/errors/Boundary.h"
#include "vq8217hal_reservation.h"

namespace reservationhal {
namespace {

// Runs one interface call on the session behind the handle. The boundary call returns whatever the
// lambda throws as an int32 code, so every exported function below reports failure by value rather
// than by exception.
template <class Call>
int32_t onSession(void* handle, Call&& call) {
  // The handle is converted inside the boundary lambda, so an exception from the converter also
  // comes back as a code instead of escaping the C interface.
  return vqerr::boundary::callInt([&] { call(*vq8217hal::reservationSessionFromHandle(handle)); });
}

}  // namespace
}  // namespace reservationhal

using reservationhal::onSession;
using reservationhal::ReservationHALInterface;

extern "C" {

// Opening builds no session of its own. The caller's context is taken as an existing reservation
// interface and wrapped in a new handle.
VQRESERVATION_API int32_t reservation_open(const char* text, void* context, void** handle) {
  // These checks run outside the boundary, so they return invalidParameter directly and leave
  // *handle as it was.
  if (handle == nullptr || text == nullptr || text[0] == '\0') {
    return vqerr::vqapalerr_invalidParameter;
  }
  // *handle is assigned only after the converter returns, so if it throws, *handle keeps its
  // previous value and the code is returned.
  return vqerr::boundary::callInt([&] {
    *handle = vq8217hal::reservationHandleFromSession(nullptr, static_cast<ReservationHALInterface*>(context));
  });
}

// Close has no return value, so any failure while closing the handle is dropped by the quiet
// boundary.
VQRESERVATION_API void reservation_close(void* handle) {
  vqerr::boundary::callQuietly([&] { vq8217hal::reservationCloseHandle(handle); });
}

// The arguments pass through unchanged. Pointer checks and narrowing the size to 32 bits happen in
// the session, not here.
VQRESERVATION_API int32_t reservation_findReservationPolicyIDDescriptor(void* handle, uint32_t policyID, char* buffer,
                                                                        uint64_t* size) {
  return onSession(handle, [&](ReservationHALInterface& s) { s.findReservationPolicyIDDescriptor(policyID, buffer, size); });
}

VQRESERVATION_API int32_t reservation_findReservationClientIDDescriptor(void* handle, uint32_t clientID, char* buffer,
                                                                        uint64_t* size) {
  return onSession(handle, [&](ReservationHALInterface& s) { s.findReservationClientIDDescriptor(clientID, buffer, size); });
}

VQRESERVATION_API int32_t reservation_findReservationPolicyID(void* handle, const char* descriptor, uint64_t length,
                                                              uint32_t* policyID) {
  return onSession(handle, [&](ReservationHALInterface& s) { s.findReservationPolicyID(descriptor, length, policyID); });
}

VQRESERVATION_API int32_t reservation_findDeviceActivityContextID(void* handle, const char* descriptor,
                                                                  uint64_t length, uint32_t* contextID) {
  return onSession(handle,
                   [&](ReservationHALInterface& s) { s.findDeviceActivityContextID(descriptor, length, contextID); });
}

VQRESERVATION_API int32_t reservation_getReservationClientID(void* handle, uint32_t* clientID) {
  return onSession(handle, [&](ReservationHALInterface& s) { s.getReservationClientID(clientID); });
}

// This call and reservation_findReservableChildIDs are separate session calls. The count from this
// one can size the array handed to the other.
VQRESERVATION_API int32_t reservation_getNumOfReservableChildIDs(void* handle, uint32_t parentPolicyID,
                                                                 uint64_t* count) {
  return onSession(handle, [&](ReservationHALInterface& s) { s.getNumOfReservableChildIDs(parentPolicyID, count); });
}

VQRESERVATION_API int32_t reservation_findReservableChildIDs(void* handle, uint32_t parentPolicyID, uint64_t* count,
                                                             uint32_t* childIDs) {
  return onSession(handle,
                   [&](ReservationHALInterface& s) { s.findReservableChildIDs(parentPolicyID, count, childIDs); });
}

// A failed reserve still returns its code. A ReservationSession writes errorInfo back before
// throwing, so the caller can read which policy failed and who holds it.
VQRESERVATION_API int32_t reservation_reserve(void* handle, uint64_t count, const uint32_t* policyIDs,
                                              int32_t* dirtyFlags, uint64_t* errorInfo) {
  return onSession(handle, [&](ReservationHALInterface& s) { s.reserve(count, policyIDs, dirtyFlags, errorInfo); });
}

VQRESERVATION_API int32_t reservation_release(void* handle, uint64_t count, const uint32_t* policyIDs) {
  return onSession(handle, [&](ReservationHALInterface& s) { s.release(count, policyIDs); });
}

// contextID is a device-activity context ID of the kind reservation_findDeviceActivityContextID
// returns.
VQRESERVATION_API int32_t reservation_deferReleaseUntilIdle(void* handle, uint32_t contextID, uint64_t count,
                                                            const uint32_t* policyIDs) {
  return onSession(handle, [&](ReservationHALInterface& s) { s.deferReleaseUntilIdle(contextID, count, policyIDs); });
}

// Sets the list that reservation_reserveCache later reserves and the cache release calls give up.
VQRESERVATION_API int32_t reservation_setReservationCache(void* handle, uint64_t count, const uint32_t* policyIDs) {
  return onSession(handle, [&](ReservationHALInterface& s) { s.setReservationCache(count, policyIDs); });
}

// isDirty and errorInfo are both out-pointers; the session rejects a null in either.
VQRESERVATION_API int32_t reservation_reserveCache(void* handle, int32_t* isDirty, uint64_t* errorInfo) {
  return onSession(handle, [&](ReservationHALInterface& s) { s.reserveCache(isDirty, errorInfo); });
}

VQRESERVATION_API int32_t reservation_releaseCache(void* handle) {
  return onSession(handle, [&](ReservationHALInterface& s) { s.releaseCache(); });
}

VQRESERVATION_API int32_t reservation_deferReleaseCacheUntilIdle(void* handle, uint32_t contextID) {
  return onSession(handle, [&](ReservationHALInterface& s) { s.deferReleaseCacheUntilIdle(contextID); });
}

// The flag passes straight to the session. Whether a composite forwards it depends on its rules.
VQRESERVATION_API int32_t reservation_setIsListModeActive(void* handle, bool active) {
  return onSession(handle, [&](ReservationHALInterface& s) { s.setIsListModeActive(active); });
}

VQRESERVATION_API int32_t reservation_releaseIdleResources(void* handle) {
  return onSession(handle, [&](ReservationHALInterface& s) { s.releaseIdleResources(); });
}

}  // extern "C"
