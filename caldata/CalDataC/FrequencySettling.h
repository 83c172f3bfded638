// Frequency settling: two lists of settling entries of one form.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct FrequencySettling : TopLevelRecord<FrequencySettling> {
  static constexpr const char* kClassName = "FrequencySettling";
  static constexpr Versions kVersions = onlyVersion(1);

  // A signed step number with its time as a double.
  struct Step {
    int32_t number = 0;
    double time = 0;

    static constexpr auto describe() noexcept { return fields(&Step::number, &Step::time); }
  };

  // A 16-bit id and an 8-bit index, the same pair of types that ComponentFactory entries hold as
  // id and index.
  struct Key {
    uint16_t id = 0;
    uint8_t index = 0;

    static constexpr auto describe() noexcept { return fields(&Key::id, &Key::index); }
  };

  // The key is listed last, after the variable-length step list.
  struct Entry {
    int32_t number = 0;
    std::vector<Step> steps;
    Key key;

    static constexpr auto describe() noexcept { return fields(&Entry::number, &Entry::steps, &Entry::key); }
  };

  // Both lists use the same Entry shape; only their position tells them apart.
  std::vector<Entry> first;
  std::vector<Entry> second;

  static constexpr auto describe() noexcept { return fields(&FrequencySettling::first, &FrequencySettling::second); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::FrequencySettling)
