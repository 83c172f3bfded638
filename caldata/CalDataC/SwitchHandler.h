// The switch handler table: switch keys, then per entry the settings of
// each switch and a list of numbers.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/Uid.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct SwitchHandler : TopLevelRecord<SwitchHandler> {
  static constexpr const char* kClassName = "SwitchHandler";
  static constexpr Versions kVersions = onlyVersion(1);

  struct SwitchSetting {
    Uid uid;
    std::vector<int32_t> values;

    static constexpr auto describe() noexcept { return fields(&SwitchSetting::uid, &SwitchSetting::values); }
  };

  struct Entry {
    std::vector<SwitchSetting> switches;
    std::vector<int32_t> values;

    static constexpr auto describe() noexcept { return fields(&Entry::switches, &Entry::values); }
  };

  std::vector<Uid> components;
  std::vector<Entry> entries;

  static constexpr auto describe() noexcept { return fields(&SwitchHandler::components, &SwitchHandler::entries); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::SwitchHandler)
