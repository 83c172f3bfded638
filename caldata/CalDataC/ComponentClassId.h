// The component classes: a text and numbered class names.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// A top-level record whose text is stored ahead of its numbered entries.
struct ComponentClassId : TopLevelRecord<ComponentClassId> {
  static constexpr const char* kClassName = "ComponentClassId";
  static constexpr Versions kVersions = onlyVersion(1);

  // Binds a signed 32-bit id to a name; nothing in this struct requires ids to be unique or
  // sorted.
  struct Entry {
    int32_t id = 0;
    String name;

    static constexpr auto describe() noexcept { return fields(&Entry::id, &Entry::name); }
  };

  String text;
  std::vector<Entry> entries;

  // The member order given to fields() is the order the record holds them.
  static constexpr auto describe() noexcept { return fields(&ComponentClassId::text, &ComponentClassId::entries); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::ComponentClassId)
