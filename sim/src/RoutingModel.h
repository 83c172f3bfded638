// The routing engine of each simulated device: the handlers of the routing
// requests (group 0x80, see include/vqsim_routing.h).
#pragma once
#include <span>

#include "sim/src/FpgaModel.h"
#include "sim/src/Simulator.h"

namespace vqsim {

std::span<const tNamedHandler> routingHandlers() noexcept;

// Back to the fresh state (vqsim_reset).
void resetRoutingEngines() noexcept;

// Forgets the terminals declared for the route library's chassis (RouteTerminals.cpp).
void resetRouteTerminals() noexcept;

}  // namespace vqsim
