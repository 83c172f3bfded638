// Gain-state definitions: a list of texts and state definitions, each a
// number, a text and entries of values and signed values.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct GainStatesDefinition : TopLevelRecord<GainStatesDefinition> {
  static constexpr const char* kClassName = "GainStatesDefinition";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Entry {
    std::vector<double> values;
    int32_t index = 0;
    std::vector<int32_t> indices;

    static constexpr auto describe() noexcept { return fields(&Entry::values, &Entry::index, &Entry::indices); }
  };

  struct State {
    double value = 0;
    String text;
    std::vector<Entry> entries;

    static constexpr auto describe() noexcept { return fields(&State::value, &State::text, &State::entries); }
  };

  std::vector<String> texts;
  std::vector<State> states;

  static constexpr auto describe() noexcept {
    return fields(&GainStatesDefinition::texts, &GainStatesDefinition::states);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::GainStatesDefinition)
