// Gain configuration of the power sensor: the power correction, the
// temperature coefficients and three values.
#pragma once
#include <vector>

#include "caldata/CalDataC/TemperatureCoefficients.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// A nested record, not a top-level one: it is read and written as its fields alone, with no
// header, key or byte block.
struct PowerCorrection : Record<PowerCorrection> {
  static constexpr const char* kClassName = "PowerCorrection";

  std::vector<double> values;
  // Each grid is stored as T[,]: two u32 counts, then the cells row by row.
  Grid<double> first;
  Grid<double> second;

  static constexpr auto describe() noexcept {
    return fields(&PowerCorrection::values, &PowerCorrection::first, &PowerCorrection::second);
  }
};

struct PwrSensorGainConfig : TopLevelRecord<PwrSensorGainConfig> {
  static constexpr const char* kClassName = "PwrSensorGainConfig";
  static constexpr Versions kVersions = onlyVersion(3);

  struct Table {
    PowerCorrection correction;
    TemperatureCoefficients coefficients;
    double first = 0;
    // Stored as 16 bytes, high half first, between first and second.
    uint128 stamp{};
    double second = 0;

    // The stored order follows this list: correction's fields in place, then coefficients, first,
    // stamp and second.
    static constexpr auto describe() noexcept {
      return fields(&Table::correction, &Table::coefficients, &Table::first, &Table::stamp, &Table::second);
    }
  };

  Table table;

  static constexpr auto describe() noexcept { return fields(&PwrSensorGainConfig::table); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::PowerCorrection)
CALDATA_DECLARE_RECORD(CalDataC::PwrSensorGainConfig)
