// Static power detector data: pairs of lists.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct PowerDetectorStatic : TopLevelRecord<PowerDetectorStatic> {
  static constexpr const char* kClassName = "PowerDetectorStatic";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Entry {
    std::vector<double> first;
    std::vector<double> second;

    static constexpr auto describe() noexcept { return fields(&Entry::first, &Entry::second); }
  };

  std::vector<Entry> entries;

  static constexpr auto describe() noexcept { return fields(&PowerDetectorStatic::entries); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::PowerDetectorStatic)
