// The reservation context (28): the transceiver's reservation client and,
// with a companion switch module (or else the 8277 LO module), the module's
// session attached under the same client ID, joined by a composite.
#include <memory>
#include <string>
#include <utility>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "status/errors/KernelCalls.h"
#include "proxies/tInterfaceProxy_vq8217k.h"
#include "proxies/tInterfaceProxy_vq8277k.h"
#include "proxies/tInterfaceProxy_vq8345k.h"
#include "reservation/ReservationHALImpl/CompositeReservationSession.h"
#include "reservation/ReservationHALImpl/CompositeReservationSession8415.h"
#include "reservation/ReservationHALImpl/ReservationSession.h"

namespace vq8217hal {

namespace {

// Any of the three switch product IDs makes the companion a switch module; the builder tests this
// before the 8277 LO module, so a switch wins when both are present.
bool isSwitch8415(int32_t pid) { return pid == kPidSwitchA || pid == kPidSwitchB || pid == kPidSwitchC; }

template <class Proxy>
std::unique_ptr<reservationhal::ReservationSession> attachedSession(const std::shared_ptr<Proxy>& proxy,
                                                                    const std::string& description,
                                                                    uint32_t clientID) {
  // The companion's proxy is checked before its reservation sub-interface is taken, and the
  // session is made under the given client ID instead of getting one of its own.
  checkNotNull(proxy.get());
  auto api = vqcall::subApi<sdihal::iInterfaceProxy_reservation>(proxy);
  return std::make_unique<reservationhal::ReservationSession>(std::move(api), description.c_str(), clientID);
}

void* handOut(ContextSlot& slot, std::unique_ptr<reservationhal::ReservationHALInterface> session) {
  return static_cast<void*>(slot.keep(std::move(session)));
}

}  // namespace

void* DeviceSession::getReservationSession(ContextSlot& slot) {
  // "none" has no subsystem to describe: a run-time error.
  const std::string description = describeSession(*this, resourceName_.c_str());
  auto transceiver = std::make_unique<reservationhal::ReservationSession>(
      vqcall::subApi<sdihal::iInterfaceProxy_reservation>(deviceProxy_), description.c_str());
  const bool withSwitch = isSwitch8415(auxSwitch_.pid);
  // With neither companion, the transceiver's session alone is the context and goes straight into
  // the slot.
  if (!withSwitch && lo_.pid != kPidLO8277) {
    return handOut(slot, std::move(transceiver));
  }
  // In the composite case the parts live in member slots, and the composite, which only gets raw
  // pointers to them, is what the context slot keeps.
  auto* primary = transceiverReservation_.keep(std::move(transceiver));
  uint32_t clientID = 0;
  // The client ID is read from the kept transceiver session and passed to both the companion and
  // the composite; it stays 0 if the call does not set it.
  primary->getReservationClientID(&clientID);
  if (withSwitch) {
    auto* secondary = companionReservation_.keep(
        attachedSession(switchProxy_, describeSession(*this, auxSwitch_.resourceName.c_str()), clientID));
    return handOut(slot, std::make_unique<CompositeReservationSession8415>(primary, secondary, clientID));
  }
  auto* secondary = companionReservation_.keep(
      attachedSession(loProxy_, describeSession(*this, lo_.resourceName.c_str()), clientID));
  return handOut(slot, std::make_unique<reservationhal::CompositeReservationSession>(primary, secondary, clientID));
}

}  // namespace vq8217hal
