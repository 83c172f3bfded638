// Source mismatch collection configuration: per frequency its lists, a name
// and settings, then a 128-bit value.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct SourceMismatchCollectConfigTable : TopLevelRecord<SourceMismatchCollectConfigTable> {
  static constexpr const char* kClassName = "SourceMismatchCollectConfigTable";
  static constexpr Versions kVersions = onlyVersion(1);

  // {f64, f64[], str, f64, f64, f64, f64, f64[], f64[], f32}
  struct Entry {
    double frequency = 0;
    std::vector<double> values;
    String name;
    double v0 = 0, v1 = 0, v2 = 0, v3 = 0;
    std::vector<double> first;
    std::vector<double> second;
    float level = 0;

    static constexpr auto describe() noexcept {
      return fields(&Entry::frequency, &Entry::values, &Entry::name, &Entry::v0, &Entry::v1, &Entry::v2, &Entry::v3,
                    &Entry::first, &Entry::second, &Entry::level);
    }
  };

  std::vector<Entry> entries;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&SourceMismatchCollectConfigTable::entries, &SourceMismatchCollectConfigTable::stamp);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::SourceMismatchCollectConfigTable)
