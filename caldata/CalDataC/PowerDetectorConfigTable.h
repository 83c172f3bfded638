// Power detector configuration. The byte is kept as stored, not reduced to
// a truth value.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct PowerDetectorConfigTable : TopLevelRecord<PowerDetectorConfigTable> {
  static constexpr const char* kClassName = "PowerDetectorConfigTable";
  static constexpr Versions kVersions = onlyVersion(1);

  double first = 0;
  // Kept as uint8_t, so a stored value of 2 reads back as 2 rather than collapsing to true.
  uint8_t mode = 0;
  double second = 0;
  std::vector<double> values;
  Grid<double> grid;
  // third and stamp close the record, after the grid.
  double third = 0;
  uint128 stamp{};

  // The stored order interleaves the byte between the first two doubles, and it must match the
  // stored layout.
  static constexpr auto describe() noexcept {
    return fields(&PowerDetectorConfigTable::first, &PowerDetectorConfigTable::mode, &PowerDetectorConfigTable::second,
                  &PowerDetectorConfigTable::values, &PowerDetectorConfigTable::grid, &PowerDetectorConfigTable::third,
                  &PowerDetectorConfigTable::stamp);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::PowerDetectorConfigTable)
