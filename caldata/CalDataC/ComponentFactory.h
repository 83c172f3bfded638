// The component factory list: a component key (held as two plain fields)
// and a class number per entry.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct ComponentFactory : TopLevelRecord<ComponentFactory> {
  static constexpr const char* kClassName = "ComponentFactory";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Entry {
    uint16_t id = 0;
    uint8_t index = 0;
    int32_t classId = 0;

    static constexpr auto describe() noexcept { return fields(&Entry::id, &Entry::index, &Entry::classId); }
  };

  std::vector<Entry> entries;

  static constexpr auto describe() noexcept { return fields(&ComponentFactory::entries); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::ComponentFactory)
