// The contract of every reservation session: a reservation client of the
// device's kernel driver (or of a composite over the transceiver and a
// companion module) that names policies (reservable resources), device-
// activity contexts and clients by descriptor, and reserves and releases
// lists of policies, now, once an activity is idle, or through its
// reservation cache. Every operation reports failure by throwing a status
// exception.
#pragma once
#include <cstdint>

namespace reservationhal {

// A failed reservation: the policy ID in the low 32 bits (0: no
// information), the holding client's ID in the high 32 bits.
using ReserveErrorInfo = uint64_t;

constexpr uint32_t failedPolicyOf(ReserveErrorInfo info) noexcept { return static_cast<uint32_t>(info); }
constexpr uint32_t holderOf(ReserveErrorInfo info) noexcept { return static_cast<uint32_t>(info >> 32); }
constexpr ReserveErrorInfo makeReserveErrorInfo(uint32_t policyID, uint32_t clientID) noexcept {
  return (static_cast<uint64_t>(clientID) << 32) | policyID;
}

// The operations, in order, as (name, parameters):
#define RESERVATIONHAL_OPERATIONS(X)                                                                           \
  /* descriptorSizePtr: in, the buffer's size; out, the descriptor's size. */                                  \
  X(findReservationPolicyIDDescriptor, (uint32_t policyID, char* descriptorCStr, uint64_t* descriptorSizePtr)) \
  X(findReservationClientIDDescriptor, (uint32_t clientID, char* descriptorCStr, uint64_t* descriptorSizePtr)) \
  /* The descriptor is `length` bytes and need not be terminated. */                                          \
  X(findReservationPolicyID, (const char* descriptorCStr, uint64_t length, uint32_t* policyIDPtr))             \
  X(findDeviceActivityContextID, (const char* descriptor, uint64_t length, uint32_t* contextIDPtr))            \
  X(getReservationClientID, (uint32_t * clientID))                                                             \
  X(getNumOfReservableChildIDs, (uint32_t parentPolicyID, uint64_t* numOfChildrenPtr))                         \
  /* numOfChildrenPtr: in, the array's capacity; out, the number of children. */                              \
  X(findReservableChildIDs, (uint32_t parentPolicyID, uint64_t* numOfChildrenPtr, uint32_t* childIDsArray))    \
  /* One dirty flag per policy (0: not dirty); a failure fills the error information. */                      \
  X(reserve, (uint64_t count, const uint32_t* policyIDsArray, int32_t* reservationDirtyArrayOut,               \
              uint64_t* reserveErrorInfoPtrOut))                                                               \
  X(release, (uint64_t count, const uint32_t* policyIDsArray))                                                 \
  X(deferReleaseUntilIdle, (uint32_t contextID, uint64_t count, const uint32_t* policyIDsArray))               \
  X(setReservationCache, (uint64_t count, const uint32_t* policyIDsArray))                                     \
  X(reserveCache, (int32_t * isDirty, uint64_t* reserveErrorInfoPtrOut))                                       \
  X(releaseCache, ())                                                                                          \
  X(deferReleaseCacheUntilIdle, (uint32_t contextID))                                                          \
  X(setIsListModeActive, (bool active))                                                                        \
  X(releaseIdleResources, ())

// In an implementing class: the overrides of every operation.
#define RESERVATIONHAL_OVERRIDE(name, parameters) void name parameters override;
#define RESERVATIONHAL_OVERRIDES RESERVATIONHAL_OPERATIONS(RESERVATIONHAL_OVERRIDE)

class ReservationHALInterface {
 public:
  virtual ~ReservationHALInterface() = default;

#define RESERVATIONHAL_PURE(name, parameters) virtual void name parameters = 0;
  RESERVATIONHAL_OPERATIONS(RESERVATIONHAL_PURE)
#undef RESERVATIONHAL_PURE
};

}  // namespace reservationhal
