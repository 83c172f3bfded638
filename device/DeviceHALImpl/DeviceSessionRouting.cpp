// The routing context (25): a routing session over a route session of its
// own for the transceiver's subsystem instance and, with the 8277 LO module,
// another for the LO module under a composite over both.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "routing/RoutingHALImpl/RoCoSession.h"
#include "routing/RoutingHALImpl/RoutingHALSession.h"

namespace vq8217hal {

namespace {

std::unique_ptr<routinghal::RoutingHALSession> makeRouting(const std::string& resourceName,
                                                           const std::string& instance,
                                                           std::unique_ptr<rocout::RoCoSession> routes) {
  return std::make_unique<routinghal::RoutingHALSession>(resourceName.c_str(), instance.c_str(), std::move(routes));
}

}  // namespace

void* DeviceSession::getRoutingSession(ContextSlot& slot) {
  // The route session comes first; "none" has no subsystem name, a run-time
  // error once it is made.
  auto routes = std::make_unique<rocout::RoCoSession>();
  const std::string instance = "/" + formatSubsystemName(subsystemInstance());
  auto transceiver = makeRouting(resourceName(), instance, std::move(routes));
  if (lo().pid != kPidLO8277) {
    return static_cast<routinghal::RoutingHALInterface*>(slot.keep(std::move(transceiver)));
  }
  auto* first = transceiverRouting_.keep(std::move(transceiver));
  auto* second = loRouting_.keep(makeRouting(lo().resourceName, instance, std::make_unique<rocout::RoCoSession>()));
  return static_cast<routinghal::RoutingHALInterface*>(
      slot.keep(std::make_unique<routinghal::CompositeListModeRoutingHALSession>(
          std::vector<routinghal::RoutingHALInterface*>{first, second})));
}

}  // namespace vq8217hal
