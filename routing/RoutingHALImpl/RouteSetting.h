// Route settings: one routing request (a source and the destinations it
// should drive) with the routes the route library made for it.
//
// The host's texts are recorded first (setSource, setDestinations); the
// routes follow them only when the owner runs releaseUnwantedRoutes over all
// its settings and then applyRoutes, and are torn down by disconnect. Names
// are matched through a case-folded key. A torn-down route stays calculated,
// so a later apply reserves and programs it again without calculating it.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "routing/RoutingHALImpl/RoCoSession.h"

namespace rocout {

// Space, tab, line feed, vertical tab, form feed and carriage return off both ends.
std::string trimmed(const std::string& text);
// A trimmed name of at least 4 characters that starts with "/" and holds
// another "/" is qualified and kept; any other non-empty name becomes
// "/" + device token + "/" + name.
std::string qualified(const std::string& name, const std::string& deviceToken);
// The name with every code point replaced by its case folding.
std::string foldedKey(const std::string& name);

// A route-attributes object of the library, destroyed with its holder.
class RouteAttributes {
 public:
  explicit RouteAttributes(RoCoSessionInterface& session);
  RouteAttributes(const RouteAttributes&) = delete;
  RouteAttributes& operator=(const RouteAttributes&) = delete;
  ~RouteAttributes();

  void setCalculationTargetState(uint32_t state);
  void* handle() const noexcept { return attributes_; }

 private:
  RoCoSessionInterface* session_;
  void* attributes_;
  bool owned_;
};

// One route made through the library. Each step changes the state only
// when its library call returned normally.
class Route {
 public:
  enum State : int32_t { kNone = 0, kCalculated = 1, kReserved = 2, kProgrammed = 3 };

  explicit Route(RoCoSessionInterface& session) noexcept : session_(&session) {}
  Route(const Route&) = delete;
  Route& operator=(const Route&) = delete;
  // Releases the route; nothing propagates.
  ~Route();

  void calculate(const std::string& source, const std::string& destination, void* attributes);
  void reserve();
  void program();
  void unprogram();
  void unreserve();
  // Destroys the library's route unless there is none.
  void release();
  // Mode 3: calculated with the route's attributes straight to programmed;
  // 2: calculated and reserved; 1: calculated; others: nothing.
  void create(const std::string& source, const std::string& destination, int32_t mode);

  bool isProgrammed() const noexcept { return state_ > kReserved; }
  State state() const noexcept { return state_; }
  std::string destination() const { return destination_; }
  // The route's attributes object (target state programmed), made on first use.
  void* attributes();

 private:
  RoCoSessionInterface* session_;
  State state_ = kNone;
  uint32_t id_ = 0;
  std::string source_;
  std::string destination_;
  std::unique_ptr<RouteAttributes> attributes_;
};

class RouteSettingInterface {
 public:
  virtual ~RouteSettingInterface();
  virtual void setSource(const std::string& source) = 0;
  virtual void setDestinations(const std::string& destinations) = 0;
  virtual void disconnect() = 0;
  virtual void releaseUnwantedRoutes() = 0;
  virtual void applyRoutes() = 0;
};

class RouteSetting final : public RouteSettingInterface {
 public:
  RouteSetting(RoCoSessionInterface& session, std::string deviceToken);
  RouteSetting(const RouteSetting&) = delete;
  RouteSetting& operator=(const RouteSetting&) = delete;
  RouteSetting(RouteSetting&&) noexcept = default;
  ~RouteSetting() override;

  void setSource(const std::string& source) override;
  void setDestinations(const std::string& destinations) override;
  void disconnect() override;
  void releaseUnwantedRoutes() override;
  void applyRoutes() override;

  // For inspection: the request and what the routes stand at.
  const std::string& requestedSource() const noexcept { return requestedSource_; }
  const std::string& appliedSource() const noexcept { return appliedSource_; }
  const std::map<std::string, std::string>& wantedDestinations() const noexcept { return wanted_; }
  using RouteKey = std::pair<std::string, std::string>;  // source key, destination key
  using Routes = std::multimap<RouteKey, std::unique_ptr<Route>>;
  const Routes& routes() const noexcept { return routes_; }

 private:
  // The routes of one source key, in ascending destination key. A walk
  // compares its position with end() at each step, so a route inserted under
  // the key before that position is met like the others.
  class SourceRoutes {
   public:
    // Past the last route of the key: the end of the map, or a route of
    // another source key.
    class End {
     public:
      End(const Routes& routes, const std::string& sourceKey) noexcept : routes_(&routes), sourceKey_(&sourceKey) {}
      friend bool operator==(Routes::const_iterator route, const End& end) noexcept {
        return route == end.routes_->end() || route->first.first != *end.sourceKey_;
      }

     private:
      const Routes* routes_;
      const std::string* sourceKey_;
    };

    SourceRoutes(Routes::iterator first, const Routes& routes, const std::string& sourceKey) noexcept
        : first_(first), end_(routes, sourceKey) {}
    Routes::iterator begin() const noexcept { return first_; }
    const End& end() const noexcept { return end_; }

   private:
    Routes::iterator first_;
    End end_;
  };
  // The routes of sourceKey: from the first route not less than (sourceKey,
  // empty text), while the source key of the next route equals sourceKey.
  // The key is held by reference and must outlive the walk.
  SourceRoutes routesOfSource(const std::string& sourceKey);
  void tearDownRoute(Route& route);

  RoCoSessionInterface* session_;
  std::string deviceToken_;
  std::string requestedSource_;
  std::string requestedSourceKey_;
  std::string appliedSource_;
  std::string appliedSourceKey_;
  std::map<std::string, std::string> wanted_;  // destination key -> qualified destination
  RouteKey lookupKey_;
  Routes routes_;
};

}  // namespace rocout
