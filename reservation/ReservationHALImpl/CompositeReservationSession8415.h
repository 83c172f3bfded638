// The composite over the transceiver and the companion RF/switch module: the
// module is asked only about its own named resources, it and the transceiver
// get no idle-release or list-mode notices, and empty lists are checked and
// passed on.
#pragma once
#include <cstdint>

#include "reservation/ReservationHALImpl/CompositeReservationSession.h"

namespace vq8217hal {

class CompositeReservationSession8415 final : public reservationhal::CompositeReservationBase {
 public:
  CompositeReservationSession8415(reservationhal::ReservationHALInterface* primary,
                                  reservationhal::ReservationHALInterface* secondary, uint32_t clientID)
      : CompositeReservationBase(primary, secondary, clientID, {.passesNotices = false, .checksEmptyLists = true}) {}

  // A descriptor names a module resource when it is the name, a beginning
  // of it, or the name followed by a zero byte (and anything after it).
  static bool namesModuleResource(const char* descriptor, uint64_t length) noexcept;

 protected:
  bool asksSecondaryFor(const char* descriptor, uint64_t length) const override {
    return namesModuleResource(descriptor, length);
  }
};

}  // namespace vq8217hal
