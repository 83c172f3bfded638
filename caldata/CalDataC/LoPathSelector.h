// The LO path selector: per path its routes, component keys, a pair of
// numbers and the switches to set.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/Uid.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// A route stored as two 16-bit numbers.
struct SingleRoute : Record<SingleRoute> {
  static constexpr const char* kClassName = "SingleRoute";

  uint16_t first = 0;
  uint16_t second = 0;

  static constexpr auto describe() noexcept { return fields(&SingleRoute::first, &SingleRoute::second); }
};

// A switch is its Uid together with the position byte it is set to.
struct SwitchDescription : Record<SwitchDescription> {
  static constexpr const char* kClassName = "SwitchDescription";

  Uid uid;
  uint8_t position = 0;

  static constexpr auto describe() noexcept { return fields(&SwitchDescription::uid, &SwitchDescription::position); }
};

struct LoPathSelector : TopLevelRecord<LoPathSelector> {
  static constexpr const char* kClassName = "LoPathSelector";
  static constexpr Versions kVersions = onlyVersion(2);

  // One path, stored as routes, component Uids, two doubles, then its switches.
  struct Path {
    std::vector<SingleRoute> routes;
    // Holds bare Uid values, while switches pair each Uid with a position.
    std::vector<Uid> components;
    double first = 0;
    double second = 0;
    std::vector<SwitchDescription> switches;

    static constexpr auto describe() noexcept {
      return fields(&Path::routes, &Path::components, &Path::first, &Path::second, &Path::switches);
    }
  };

  // The record is just this list of paths, with no value or stamp field.
  std::vector<Path> paths;

  static constexpr auto describe() noexcept { return fields(&LoPathSelector::paths); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::SingleRoute)
CALDATA_DECLARE_RECORD(CalDataC::SwitchDescription)
CALDATA_DECLARE_RECORD(CalDataC::LoPathSelector)
