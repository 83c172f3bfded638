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

class ReservationHALInterface {
 public:
  virtual ~ReservationHALInterface() = default;

  // descriptorSizePtr: in, the buffer's size; out, the descriptor's size.
  virtual void findReservationPolicyIDDescriptor(uint32_t policyID, char* descriptorCStr,
                                                 uint64_t* descriptorSizePtr) = 0;
  virtual void findReservationClientIDDescriptor(uint32_t clientID, char* descriptorCStr,
                                                 uint64_t* descriptorSizePtr) = 0;
  // The descriptor is `length` bytes and need not be terminated.
  virtual void findReservationPolicyID(const char* descriptorCStr, uint64_t length, uint32_t* policyIDPtr) = 0;
  virtual void findDeviceActivityContextID(const char* descriptor, uint64_t length, uint32_t* contextIDPtr) = 0;
  virtual void getReservationClientID(uint32_t* clientID) = 0;
  virtual void getNumOfReservableChildIDs(uint32_t parentPolicyID, uint64_t* numOfChildrenPtr) = 0;
  // numOfChildrenPtr: in, the array's capacity; out, the number of children.
  virtual void findReservableChildIDs(uint32_t parentPolicyID, uint64_t* numOfChildrenPtr,
                                      uint32_t* childIDsArray) = 0;
  // One dirty flag per policy (0: not dirty); a failure fills the error information.
  virtual void reserve(uint64_t count, const uint32_t* policyIDsArray, int32_t* reservationDirtyArrayOut,
                       uint64_t* reserveErrorInfoPtrOut) = 0;
  virtual void release(uint64_t count, const uint32_t* policyIDsArray) = 0;
  virtual void deferReleaseUntilIdle(uint32_t contextID, uint64_t count, const uint32_t* policyIDsArray) = 0;
  virtual void setReservationCache(uint64_t count, const uint32_t* policyIDsArray) = 0;
  virtual void reserveCache(int32_t* isDirty, uint64_t* reserveErrorInfoPtrOut) = 0;
  virtual void releaseCache() = 0;
  virtual void deferReleaseCacheUntilIdle(uint32_t contextID) = 0;
  virtual void setIsListModeActive(bool active) = 0;
  virtual void releaseIdleResources() = 0;
};

}  // namespace reservationhal
