// The routing context (25): a routing session over a route session of its
// own for the transceiver's subsystem instance and, with the 8277 LO module,
// another for the LO module under a composite over both.
#include <memory>
#include <vector>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "routing/RoutingHALImpl/RoCoSession.h"
#include "routing/RoutingHALImpl/RoutingHALSession.h"

namespace vq8217hal {

namespace {

std::unique_ptr<routinghal::RoutingHALSession> makeRouting(const std::string& resourceName,
                                                           const std::string& instance) {
  return std::make_unique<routinghal::RoutingHALSession>(resourceName.c_str(), instance.c_str(),
                                                         std::make_unique<rocout::RoCoSession>());
}

}  // namespace

void* DeviceSession::getRoutingSession(ContextSlot& slot) {
  // "none" has no subsystem name: a run-time error.
  const std::string instance = "/" + formatSubsystemName(subsystemInstance());
  auto transceiver = makeRouting(resourceName(), instance);
  if (lo().pid != kPidLO8277) {
    return static_cast<routinghal::RoutingHALInterface*>(slot.keep(std::move(transceiver)));
  }
  auto* first = transceiverRouting_.keep(std::move(transceiver));
  auto* second = loRouting_.keep(makeRouting(lo().resourceName, instance));
  return static_cast<routinghal::RoutingHALInterface*>(
      slot.keep(std::make_unique<routinghal::CompositeListModeRoutingHALSession>(
          std::vector<routinghal::RoutingHALInterface*>{first, second})));
}

}  // namespace vq8217hal
