/*
 * Implements the route settings and the name helpers they use. Each host text is trimmed,
 * qualified with the device token and case-folded into a key, so names that differ only in case or
 * padding meet in one map entry. Routes live in one multimap keyed by (source key, destination
 * key); routesOfSource walks one source's slice of it in destination order. releaseUnwantedRoutes
 * and applyRoutes each merge that slice against the sorted wanted map: the first tears down routes
 * nobody wants, the second brings the rest back up or creates them.
 */
#include "routing/RoutingHALImpl/RouteSetting.h"

#include <vector>

#include "status/errors/Exception.h"
#include "status/vqcheckname/utf8compare.h"

namespace rocout {

namespace {

constexpr const char* kWhiteSpace = " \t\n\v\f\r";

// One code point from the text at `at`: a lead byte 0xC0-0xDF, 0xE0-0xEF or
// 0xF0-0xF7 starts a sequence of 2, 3 or 4 bytes whose following bytes give
// their low 6 bits; any other byte stands for itself. A sequence cut short
// by the end of the text ends with what it read.
uint32_t decode(const std::string& text, size_t& at) {
  // Worked example: bytes C3 A9 give lead C3 with low 5 bits 3, then (3 << 6) | 0x29 = 0xE9.
  const auto lead = static_cast<unsigned char>(text[at++]);
  size_t following = 0;
  uint32_t codePoint = lead;
  if (lead >= 0xC0 && lead <= 0xDF) {
    following = 1;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    following = 2;
    codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    following = 3;
    codePoint = lead & 0x07u;
  }
  // Stops at the end of the text, so `at` never passes text.size() even for a cut-short sequence.
  for (; following > 0 && at < text.size(); --following) {
    codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[at++]) & 0x3Fu);
  }
  return codePoint;
}

void encode(uint32_t codePoint, std::string& out) {
  // Inverse of decode by range: for example 0xE9 is below 0x800 and comes out as C3 A9.
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    // Code points of 0x10000 and above take four bytes; the lead keeps only bits 18 to 20.
    out += static_cast<char>(0xF0 | ((codePoint >> 18) & 0x07));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  // Text made only of whitespace, or empty text, gives an empty result.
  if (first == std::string::npos) {
    return std::string();
  }
  // The length runs from the first to the last non-whitespace character, both included.
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::string qualified(const std::string& name, const std::string& deviceToken) {
  // A name kept as qualified must start with "/" and have a second "/" after it; for example
  // "PFI0" with token "Dev1/ai0" becomes "/Dev1/ai0/PFI0".
  if (name.size() >= 4 && name[0] == '/' && name.find('/', 1) != std::string::npos) {
    return name;
  }
  return "/" + deviceToken + "/" + name;
}

std::string foldedKey(const std::string& name) {
  std::string key;
  key.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    uint32_t folded[vqcheckname::casefold::kMaxFoldWidth];
    // foldCase writes up to kMaxFoldWidth code points for one input code point and returns how
    // many, so one character can grow into several in the key.
    const int32_t count = vqcheckname::foldCase(decode(name, at), folded);
    for (int32_t i = 0; i < count; ++i) {
      encode(folded[i], key);
    }
  }
  return key;
}

// ---- route attributes

RouteAttributes::RouteAttributes(RoCoSessionInterface& session)
    : session_(&session), attributes_(session.RouteAttributes_new()), owned_(true) {}

RouteAttributes::~RouteAttributes() {
  if (owned_) {
    session_->RouteAttributes_destroy(attributes_);
  }
}

void RouteAttributes::setCalculationTargetState(uint32_t state) {
  session_->RouteAttributes_setCalculationTargetState(attributes_, state);
}

// ---- routes

Route::~Route() {
  // Each step has its own try, so a release that throws does not stop the attributes object from
  // being freed.
  try {
    release();
  } catch (...) {
    // A route that cannot be released is left to the library.
  }
  try {
    attributes_.reset();
  } catch (...) {
  }
}

void Route::calculate(const std::string& source, const std::string& destination, void* attributes) {
  // The state and names change only after calculateRoute returns; if it throws, the route keeps
  // its earlier id and state.
  id_ = session_->calculateRoute(source.c_str(), destination.c_str(), attributes);
  source_ = source;
  destination_ = destination;
  state_ = kCalculated;
}

void Route::reserve() {
  session_->reserveRoute(id_);
  state_ = kReserved;
}

void Route::program() {
  session_->programRoute(id_);
  state_ = kProgrammed;
}

void Route::unprogram() {
  session_->unprogramRoute(id_);
  state_ = kReserved;
}

void Route::unreserve() {
  session_->unreserveRoute(id_);
  state_ = kCalculated;
}

void Route::release() {
  // A route that was never calculated, or was already released, has no library route to destroy.
  if (state_ == kNone) {
    return;
  }
  session_->destroyRoute(id_);
  // The id is cleared only after destroyRoute returns, so a failed destroy leaves the route in its
  // old state and the destructor can try again.
  id_ = 0;
  state_ = kNone;
}

void Route::create(const std::string& source, const std::string& destination, int32_t mode) {
  switch (mode) {
    case 3:
      // Mode 3 skips the separate reserve and program calls: the library calculates with the
      // route's attributes and the route is recorded as programmed.
      id_ = session_->calculateRoute(source.c_str(), destination.c_str(), attributes());
      state_ = kProgrammed;
      break;
    case 2:
      calculate(source, destination, nullptr);
      reserve();
      break;
    case 1:
      calculate(source, destination, nullptr);
      break;
    default:
      break;
  }
  // Set for every mode, including unknown ones that make no library route.
  source_ = source;
  destination_ = destination;
}

void* Route::attributes() {
  // Made at most once per route and reused by later mode-3 creations.
  if (attributes_ == nullptr) {
    auto made = std::make_unique<RouteAttributes>(*session_);
    made->setCalculationTargetState(2);
    attributes_ = std::move(made);
  }
  return attributes_->handle();
}

// ---- route settings

RouteSettingInterface::~RouteSettingInterface() = default;

RouteSetting::RouteSetting(RoCoSessionInterface& session, std::string deviceToken)
    : session_(&session), deviceToken_(std::move(deviceToken)) {}

RouteSetting::~RouteSetting() = default;

void RouteSetting::setSource(const std::string& source) {
  const std::string name = trimmed(source);
  // A blank source clears the request; applyRoutes then does nothing for this setting.
  if (name.empty()) {
    requestedSource_.clear();
    requestedSourceKey_.clear();
    return;
  }
  std::string full = qualified(name, deviceToken_);
  std::string key = foldedKey(full);
  requestedSource_ = std::move(full);
  requestedSourceKey_ = std::move(key);
}

void RouteSetting::setDestinations(const std::string& destinations) {
  std::map<std::string, std::string> wanted;
  size_t start = 0;
  // Using <= lets the text after the last comma be read too; an empty text gives one empty item,
  // and "a,,b," gives a and b.
  while (start <= destinations.size()) {
    size_t comma = destinations.find(',', start);
    if (comma == std::string::npos) {
      comma = destinations.size();
    }
    const std::string item = trimmed(destinations.substr(start, comma - start));
    if (!item.empty()) {
      std::string full = qualified(item, deviceToken_);
      std::string key = foldedKey(full);
      // try_emplace keeps the first spelling when two items fold to the same key.
      wanted.try_emplace(std::move(key), std::move(full));
    }
    start = comma + 1;
  }
  wanted_ = std::move(wanted);
}

RouteSetting::SourceRoutes RouteSetting::routesOfSource(const std::string& sourceKey) {
  // An empty destination key sorts before every other, so lower_bound lands on the first route of
  // sourceKey.
  lookupKey_.first = sourceKey;
  lookupKey_.second.clear();
  return SourceRoutes(routes_.lower_bound(lookupKey_), routes_, sourceKey);
}

void RouteSetting::tearDownRoute(Route& route) {
  // Only a programmed route is unprogrammed, unreserved and its destination reset; a torn-down
  // route stays calculated in the map.
  if (!route.isProgrammed()) {
    return;
  }
  try {
    route.unprogram();
    route.unreserve();
    session_->resetTerminal(route.destination().c_str(), "default");
  } catch (const vqerr::ExceptionBase&) {
    // The route keeps the state it reached; a tear-down reports nothing.
  }
}

void RouteSetting::disconnect() {
  for (auto& entry : routesOfSource(appliedSourceKey_)) {
    tearDownRoute(*entry.second);
  }
}

void RouteSetting::releaseUnwantedRoutes() {
  // A changed source means none of the applied routes are wanted, so all of them are torn down.
  if (requestedSourceKey_ != appliedSourceKey_) {
    disconnect();
    return;
  }
  const SourceRoutes applied = routesOfSource(appliedSourceKey_);
  auto route = applied.begin();
  auto wanted = wanted_.begin();
  while (route != applied.end()) {
    // Merge over two sorted key lists: applied destinations {a, c} against wanted {b, c} tear down
    // a and keep c.
    if (wanted == wanted_.end() || route->first.second < wanted->first) {
      tearDownRoute(*route->second);
      ++route;
    } else if (route->first.second == wanted->first) {
      ++route;
      ++wanted;
    } else {
      ++wanted;
    }
  }
}

void RouteSetting::applyRoutes() {
  if (requestedSource_.empty()) {
    return;
  }
  // A local copy, because the walks hold the source key by reference and must not see it change.
  const std::string key = requestedSourceKey_;

  // Routes kept from before are reserved and programmed again; one that
  // fails is dropped and made anew below.
  std::vector<RouteKey> failed;
  SourceRoutes requested = routesOfSource(key);
  auto route = requested.begin();
  auto wanted = wanted_.begin();
  while (route != requested.end() && wanted != wanted_.end()) {
    if (route->first.second < wanted->first) {
      ++route;
    } else if (wanted->first < route->first.second) {
      ++wanted;
    } else {
      Route& kept = *route->second;
      if (!kept.isProgrammed()) {
        try {
          kept.reserve();
          kept.program();
        } catch (const vqerr::ExceptionBase&) {
          // Failed keys are collected and erased after the walk; erasing during it would
          // invalidate `route`.
          failed.push_back(route->first);
        }
      }
      ++route;
      ++wanted;
    }
  }
  for (const RouteKey& pair : failed) {
    routes_.erase(pair);
  }

  // Every wanted destination without a route gets one, made in one step.
  requested = routesOfSource(key);
  route = requested.begin();
  for (const auto& [destinationKey, destination] : wanted_) {
    // Advances to the first route whose key is not less than the wanted key; an equal key means
    // the route already exists.
    while (route != requested.end() && route->first.second < destinationKey) {
      ++route;
    }
    if (route != requested.end() && route->first.second == destinationKey) {
      ++route;
      continue;
    }
    auto made = std::make_unique<Route>(*session_);
    // If create throws, the exception leaves applyRoutes before the applied source is updated, and
    // the half-made route is destroyed.
    made->create(requestedSource_, destination, 3);
    // The hint is the route the new key sorts before; inserting into a multimap leaves `route`
    // valid for the next wanted key.
    routes_.emplace_hint(route, RouteKey(key, destinationKey), std::move(made));
  }

  // Recorded only after every wanted destination has a route, so releaseUnwantedRoutes compares
  // the next request with this one.
  appliedSource_ = requestedSource_;
  appliedSourceKey_ = requestedSourceKey_;
}

}  // namespace rocout
