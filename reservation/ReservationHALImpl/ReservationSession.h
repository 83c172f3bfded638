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
namespace nVQAPALS100 {
class tStatus;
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

  RESERVATIONHAL_OVERRIDES

 private:
  using DescriptorRequest = void (sdihal::iInterfaceProxy_reservation::*)(void*, int32_t, int32_t*,
                                                                          nVQAPALS100::tStatus&);
  using DescribeRequest = void (sdihal::iInterfaceProxy_reservation::*)(int32_t, void*, int32_t*,
                                                                        nVQAPALS100::tStatus&);
  void registerClient(const char* clientName, uint32_t nameLength);
  // A descriptor's ID, or an ID's descriptor, through one request.
  void lookUp(DescriptorRequest method, const char* descriptor, uint64_t length, uint32_t* idPtr);
  void describe(DescribeRequest method, uint32_t id, char* buffer, uint64_t* sizePtr);

  Proxy proxy;
  uint32_t clientID = 0;
};

}  // namespace reservationhal
