// Settling time deltas; their lists are kept in stored order.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct SettlingTimeDelta : TopLevelRecord<SettlingTimeDelta> {
  static constexpr const char* kClassName = "SettlingTimeDelta";
  static constexpr Versions kVersions = onlyVersion(1);

  // An entry is one f64, a 16-bit number, then x and y lists. Unlike SettlingTime's points,
  // nothing here sorts them or ties the length of y to that of x.
  struct Entry {
    double value = 0;
    uint16_t number = 0;
    std::vector<double> x;
    std::vector<double> y;

    static constexpr auto describe() noexcept { return fields(&Entry::value, &Entry::number, &Entry::x, &Entry::y); }
  };

  // Entries keep their stored count and order.
  std::vector<Entry> entries;

  static constexpr auto describe() noexcept { return fields(&SettlingTimeDelta::entries); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::SettlingTimeDelta)
