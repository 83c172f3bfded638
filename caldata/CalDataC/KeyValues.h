// Four lists of key/value pairs, each in its stored order: text, 32-bit
// integer, 64-bit integer and double values.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct KeyValues : TopLevelRecord<KeyValues> {
  static constexpr const char* kClassName = "KeyValues";
  static constexpr Versions kVersions = onlyVersion(1);

  template <class Value>
  struct Pair {
    String key;
    Value value{};

    static constexpr auto describe() noexcept { return fields(&Pair::key, &Pair::value); }
  };

  struct Lists {
    std::vector<Pair<String>> texts;
    std::vector<Pair<int32_t>> int32s;
    std::vector<Pair<int64_t>> int64s;
    std::vector<Pair<double>> doubles;

    static constexpr auto describe() noexcept { return fields(&Lists::texts, &Lists::int32s, &Lists::int64s, &Lists::doubles); }
  };

  Lists lists;

  static constexpr auto describe() noexcept { return fields(&KeyValues::lists); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::KeyValues)
