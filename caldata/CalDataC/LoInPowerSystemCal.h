// LO input power system calibration.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct LoInPowerSystemCal : TopLevelRecord<LoInPowerSystemCal> {
  static constexpr const char* kClassName = "LoInPowerSystemCal";
  static constexpr Versions kVersions = onlyVersion(1);

  // This table keeps its value and stamp inside itself, after the two double lists, whereas
  // LoInPowerConfigTable stores them beside its table.
  struct Table {
    std::vector<double> first;
    std::vector<double> second;
    double value = 0;
    uint128 stamp{};

    static constexpr auto describe() noexcept { return fields(&Table::first, &Table::second, &Table::value, &Table::stamp); }
  };

  Table table;

  static constexpr auto describe() noexcept { return fields(&LoInPowerSystemCal::table); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::LoInPowerSystemCal)
