// The routing engine of each simulated device and the handlers of the
// routing requests that work on it (see include/vqsim_routing.h).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/src/CEntry.h"
#include "sim/src/PluginModels.h"
#include "sim/src/RequestFields.h"
#include "sim/src/RoutingModel.h"
#include "vqsim_routing.h"

namespace vqsim {

namespace {

constexpr size_t kSeedSize = 12;
constexpr size_t kResultSize = 20;
constexpr size_t kConflictSize = 16;
constexpr int32_t kReservationConflict = -89137;
constexpr uint32_t kDemotionCookie = 0x80000000u;
constexpr uint16_t kDemotionMessage = 1;

struct tRoute {
  uint64_t sessionId = 0;
  uint32_t destination = 0;
  bool reserved = false;
  // Stays true only while reserved is true: programming needs a reservation, and unreserving
  // clears it.
  bool programmed = false;
  std::vector<uint32_t> path;
};

// Routing state of one device, created on first use with the default topography name and no
// routes.
struct tEngine {
  std::string topographyName = "topTrxReferenceFpga";
  uint32_t nextTicket = 1;
  std::map<uint32_t, tRoute> routes;

  // Tickets are handed out in order from 1, and erasing a route does not rewind nextTicket.
  uint32_t add(tRoute route) {
    const uint32_t ticket = nextTicket++;
    routes[ticket] = std::move(route);
    return ticket;
  }
};

// One per process, never destroyed (like the simulator). Lock order: the
// simulator's mutex (held around request handlers) before this one.
struct tRoutingModel {
  std::mutex mutex;
  std::map<std::string, tEngine> engines;

  static tRoutingModel& instance() {
    static tRoutingModel* const model = new tRoutingModel();
    return *model;
  }
};

// Runs body under the model's mutex and returns its result. For a resource name not seen before,
// operator[] creates a default engine, so every handler works on some engine.
template <class Body>
int32_t onRoutingEngine(const std::string& resourceName, Body&& body) {
  tRoutingModel& model = tRoutingModel::instance();
  std::lock_guard lock(model.mutex);
  return body(model.engines[resourceName]);
}

// Looks the ticket up in the node's engine and passes body the engine, the key and the route, so
// body can erase the entry. An unknown ticket gives kResourceNotFound without calling body.
template <class Body>
int32_t onRoute(const tNode& node, uint32_t ticket, Body&& body) {
  return onRoutingEngine(node.device->resourceName, [&](tEngine& engine) {
    const auto found = engine.routes.find(ticket);
    return found != engine.routes.end() ? body(engine, found->first, found->second) : kResourceNotFound;
  });
}

uint32_t ticketOf(const tRequestInfo& info, const uint8_t* in) { return inField<uint32_t>(info, in, "ticket"); }

template <class T>
void put(uint8_t* bytes, size_t offset, T value) {
  std::memcpy(bytes + offset, &value, sizeof value);
}

// Copies at most bufferSize - 1 bytes of the name and always NUL-terminates. With the default
// 19-character name and bufferSize 8, the buffer gets 7 characters and a NUL. A size of 0 is
// rejected first because size - 1 would wrap.
int32_t handleGetTopographyName(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  auto* buffer = pointerField(info, in, "buffer");
  const uint32_t size = inField<uint32_t>(info, in, "bufferSize");
  if (buffer == nullptr || size == 0) return kDriverInvalidParameter;
  return onRoutingEngine(node.device->resourceName, [&](tEngine& engine) {
    const size_t n = std::min<size_t>(engine.topographyName.size(), size - 1);
    std::memcpy(buffer, engine.topographyName.data(), n);
    buffer[n] = '\0';
    return 0;
  });
}

int32_t handleCalculateRoute(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const auto* seeds = pointerField(info, in, "seeds");
  const auto* destinations = pointerField(info, in, "destinations");
  auto* results = pointerField(info, in, "results");
  const uint32_t seedCount = inField<uint32_t>(info, in, "seedCount");
  const uint32_t destinationCount = inField<uint32_t>(info, in, "destinationCount");
  const uint32_t capacity = inField<uint32_t>(info, in, "capacity");
  // Each array may be null only when its count is 0.
  if ((seedCount != 0 && seeds == nullptr) || (destinationCount != 0 && destinations == nullptr) ||
      (capacity != 0 && results == nullptr)) {
    return kDriverInvalidParameter;
  }
  return onRoutingEngine(node.device->resourceName, [&](tEngine& engine) {
    // Picks the seed with the lowest cost field. The strict comparison keeps the earlier index on
    // ties, so costs {5, 3, 3} pick index 1.
    uint32_t best = 0;
    for (uint32_t i = 1; i < seedCount; ++i) {
      uint32_t cost = 0;
      uint32_t bestCost = 0;
      std::memcpy(&cost, seeds + i * kSeedSize + 4, 4);
      std::memcpy(&bestCost, seeds + best * kSeedSize + 4, 4);
      if (cost < bestCost) best = i;
    }
    uint32_t count = 0;
    // With no seeds no route is made. A destination id of 0 is skipped and not counted.
    for (uint32_t d = 0; d < destinationCount && seedCount > 0; ++d) {
      uint32_t destination = 0;
      std::memcpy(&destination, destinations + d * 4, 4);
      if (destination == 0) continue;
      const uint8_t* seed = seeds + best * kSeedSize;
      uint32_t source = 0;
      uint32_t cost = 0;
      std::memcpy(&source, seed, 4);
      std::memcpy(&cost, seed + 4, 4);
      tRoute route;
      route.sessionId = inField<uint64_t>(info, in, "sessionId");
      route.destination = destination;
      route.path = {source, destination};
      // The route is stored whether or not its result record fits, so routes exist even for
      // destinations past capacity.
      const uint32_t ticket = engine.add(std::move(route));
      if (count < capacity) {
        uint8_t* result = results + count * kResultSize;
        std::memset(result, 0, kResultSize);
        put(result, 0, ticket);
        put(result, 4, destination);
        // The reported cost is the seed's cost plus one, and offset 12 carries the chosen seed's
        // index. Bytes 17 to 19 stay zero from the memset.
        put(result, 8, cost + 1);
        put(result, 12, best);
        result[16] = seed[8];
      }
      ++count;
    }
    // Both outputs carry the number of routes made, which can exceed capacity: destinations {7, 0,
    // 9} with capacity 1 create two routes but write one record.
    outField<uint32_t>(info, out, "capacity", count);
    outField<uint32_t>(info, out, "result", count);
    return 0;
  });
}

int32_t handleReserveRoute(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  auto* conflicts = pointerField(info, in, "conflicts");
  const uint32_t capacity = inField<uint32_t>(info, in, "capacity");
  if (capacity != 0 && conflicts == nullptr) return kDriverInvalidParameter;
  return onRoute(node, ticketOf(info, in), [&](tEngine& engine, uint32_t, tRoute& route) {
    uint32_t count = 0;
    // A conflict is another reserved route for the same destination under a different session. The
    // route itself and its own session's routes never count.
    for (const auto& [ticket, other] : engine.routes) {
      if (!other.reserved || other.sessionId == route.sessionId || other.destination != route.destination) continue;
      if (count < capacity) {
        uint8_t* record = conflicts + count * kConflictSize;
        std::memset(record, 0, kConflictSize);
        put(record, 0, other.sessionId);
        put(record, 8, ticket);
      }
      ++count;
    }
    // The total conflict count goes out even when only capacity records fit. Reserving an already
    // reserved route that has no conflicts succeeds again.
    outField<uint32_t>(info, out, "capacity", count);
    if (count != 0) return kReservationConflict;
    route.reserved = true;
    return 0;
  });
}

// programRoute, unprogramRoute, unreserveRoute: one state change each.
template <bool tRoute::*Flag, bool Value>
int32_t handleStateChange(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onRoute(node, ticketOf(info, in), [](tEngine&, uint32_t, tRoute& route) {
    // Flag and Value are template arguments, so each instantiation keeps only its own branch.
    // Programming an unreserved route fails with kDriverNotInitialized.
    if (Value && Flag == &tRoute::programmed && !route.reserved) return kDriverNotInitialized;
    route.*Flag = Value;
    // Dropping a reservation also drops programming, which keeps programmed implying reserved.
    // unprogramRoute succeeds even on a route that was never programmed.
    if (!Value && Flag == &tRoute::reserved) route.programmed = false;
    return 0;
  });
}

int32_t handleDestroyRoute(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onRoute(node, ticketOf(info, in), [](tEngine& engine, uint32_t ticket, tRoute&) {
    engine.routes.erase(ticket);
    return 0;
  });
}

int32_t handleGetRouteTerminalPath(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  auto* ids = pointerField(info, in, "ids");
  const uint32_t capacity = inField<uint32_t>(info, in, "capacity");
  if (capacity != 0 && ids == nullptr) return kDriverInvalidParameter;
  return onRoute(node, ticketOf(info, in), [&](tEngine&, uint32_t, tRoute& route) {
    const auto length = static_cast<uint32_t>(route.path.size());
    // Copies the first min(length, capacity) ids and reports the full length. A path {4, 9} with
    // capacity 1 copies 4, reports 2 and returns kBufferTooSmall.
    std::memcpy(ids, route.path.data(), std::min(length, capacity) * sizeof(uint32_t));
    outField<uint32_t>(info, out, "capacity", length);
    return length > capacity ? kBufferTooSmall : 0;
  });
}

int32_t handleCalculateResetTerminal(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  return onRoutingEngine(node.device->resourceName, [&](tEngine& engine) {
    tRoute route;
    route.sessionId = inField<uint64_t>(info, in, "sessionId");
    route.destination = inField<uint32_t>(info, in, "terminalId");
    // The new route is unreserved and has the terminal as its only path entry. Its ticket is the
    // request's result.
    route.path = {route.destination};
    outField<uint32_t>(info, out, "result", engine.add(std::move(route)));
    return 0;
  });
}

// Accepts the request without touching any state.
int32_t handleAccepted(tNode&, const tRequestInfo&, const uint8_t*, uint8_t*) { return 0; }

// Maps each routing request name to its handler. The three state changes are instances of
// handleStateChange.
constexpr tNamedHandler kRoutingHandlers[] = {
    {"routing", "getTopographyName", &handleGetTopographyName},
    {"routing", "calculateRoute", &handleCalculateRoute},
    {"routing", "reserveRoute", &handleReserveRoute},
    {"routing", "programRoute", &handleStateChange<&tRoute::programmed, true>},
    {"routing", "unprogramRoute", &handleStateChange<&tRoute::programmed, false>},
    {"routing", "unreserveRoute", &handleStateChange<&tRoute::reserved, false>},
    {"routing", "destroyRoute", &handleDestroyRoute},
    {"routing", "getRouteTerminalPath", &handleGetRouteTerminalPath},
    {"routing", "resetTerminal", &handleAccepted},
    {"routing", "calculateResetTerminal", &handleCalculateResetTerminal},
};

template <class Body>
int32_t withRoutingEngine(const char* resourceName, Body&& body) {
  // A null name is rejected before the lock. Any other name gets an engine, created if new, just
  // as for request handlers.
  if (resourceName == nullptr) return -EINVAL;
  return onRoutingEngine(resourceName, std::forward<Body>(body));
}

}  // namespace

std::span<const tNamedHandler> routingHandlers() noexcept { return kRoutingHandlers; }

// Drops every engine, so topography names, routes and ticket counters start fresh on next use.
// resetRouteTerminals runs while this model's mutex is still held.
void resetRoutingEngines() noexcept {
  tRoutingModel& model = tRoutingModel::instance();
  std::lock_guard lock(model.mutex);
  model.engines.clear();
  resetRouteTerminals();
}

}  // namespace vqsim

extern "C" {

int32_t vqsim_routingSetTopographyName(const char* resourceName, const char* name) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // Names longer than 127 characters are refused. The engine is created if the resource has none
    // yet.
    if (name == nullptr || std::strlen(name) > 127) return -EINVAL;
    return vqsim::withRoutingEngine(resourceName, [&](vqsim::tEngine& engine) {
      engine.topographyName = name;
      return 0;
    });
  });
}

int32_t vqsim_routingSetPath(const char* resourceName, uint32_t ticket, const uint32_t* ids, size_t count) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // The control API reports -ENOENT for an unknown ticket, where request handlers report
    // kResourceNotFound. A count of 0 leaves the route with an empty path.
    if (ids == nullptr && count != 0) return -EINVAL;
    return vqsim::withRoutingEngine(resourceName, [&](vqsim::tEngine& engine) {
      const auto found = engine.routes.find(ticket);
      if (found == engine.routes.end()) return -ENOENT;
      found->second.path.assign(ids, ids + count);
      return 0;
    });
  });
}

int32_t vqsim_routingRoute(const char* resourceName, uint32_t ticket, uint64_t* sessionId, uint8_t* reserved,
                           uint8_t* programmed) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::withRoutingEngine(resourceName, [&](vqsim::tEngine& engine) {
      const auto found = engine.routes.find(ticket);
      if (found == engine.routes.end()) return -ENOENT;
      // Each output pointer may be null to skip that value. Flags come out as 0 or 1.
      if (sessionId != nullptr) *sessionId = found->second.sessionId;
      if (reserved != nullptr) *reserved = found->second.reserved ? 1 : 0;
      if (programmed != nullptr) *programmed = found->second.programmed ? 1 : 0;
      return 0;
    });
  });
}

int32_t vqsim_routingDemote(const char* devicePath) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (devicePath == nullptr) return -EINVAL;
    // The simulator's result is returned unchanged.
    return vqsim::tSimulator::instance().notifyRegistrations(devicePath, vqsim::kDemotionCookie,
                                                             vqsim::kDemotionMessage);
  });
}

}  // extern "C"
