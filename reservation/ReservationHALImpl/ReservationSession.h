// The reservation session over a kernel driver: every operation is one
// request of the driver's reservation group (0x55) through the kernel
// proxy's reservation sub-interface. The driver holds the clients, the
// policies and the reservations; the session keeps only its share of the
// proxy and the client ID it was registered (or attached) under.
#pragma once
#include <cstdint>
#include <memory>

#include "reservation/ReservationHALImpl/ReservationHALInterface.h"

namespace sdihal {
class iInterfaceProxy_reservation;
}

namespace reservationhal {

class ReservationSession : public ReservationHALInterface {
 public:
  using Proxy = std::shared_ptr<sdihal::iInterfaceProxy_reservation>;

  // Registers a new client under the name (null: an empty name) and reads
  // back the ID the driver assigned. A name over 256 characters is -52005.
  ReservationSession(Proxy&& proxy, const char* clientName);
  // Attaches to an existing client ID (a client of the companion's primary);
  // with ID 0, registers as the first constructor.
  ReservationSession(Proxy&& proxy, const char* clientName, uint32_t clientID);
  // Sends nothing: the client stays registered with the driver.
  ~ReservationSession() override;

  void findReservationPolicyIDDescriptor(uint32_t policyID, char* descriptorCStr,
                                         uint64_t* descriptorSizePtr) override;
  void findReservationClientIDDescriptor(uint32_t clientID, char* descriptorCStr,
                                         uint64_t* descriptorSizePtr) override;
  void findReservationPolicyID(const char* descriptorCStr, uint64_t length, uint32_t* policyIDPtr) override;
  void findDeviceActivityContextID(const char* descriptor, uint64_t length, uint32_t* contextIDPtr) override;
  void getReservationClientID(uint32_t* clientID) override;
  void getNumOfReservableChildIDs(uint32_t parentPolicyID, uint64_t* numOfChildrenPtr) override;
  void findReservableChildIDs(uint32_t parentPolicyID, uint64_t* numOfChildrenPtr, uint32_t* childIDsArray) override;
  void reserve(uint64_t count, const uint32_t* policyIDsArray, int32_t* reservationDirtyArrayOut,
               uint64_t* reserveErrorInfoPtrOut) override;
  void release(uint64_t count, const uint32_t* policyIDsArray) override;
  void deferReleaseUntilIdle(uint32_t contextID, uint64_t count, const uint32_t* policyIDsArray) override;
  void setReservationCache(uint64_t count, const uint32_t* policyIDsArray) override;
  void reserveCache(int32_t* isDirty, uint64_t* reserveErrorInfoPtrOut) override;
  void releaseCache() override;
  void deferReleaseCacheUntilIdle(uint32_t contextID) override;
  void setIsListModeActive(bool active) override;
  void releaseIdleResources() override;

 private:
  void registerClient(const char* clientName, uint32_t nameLength);

  Proxy proxy;
  uint32_t clientID = 0;
};

}  // namespace reservationhal
