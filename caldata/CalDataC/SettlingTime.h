// Settling time: three values and the settling points (x values and the y
// value of each), put in ascending order of x when they are read.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct SettlingTime : TopLevelRecord<SettlingTime> {
  static constexpr const char* kClassName = "SettlingTime";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Points {
    uint16_t number = 0;
    double first = 0;
    double second = 0;
    double third = 0;
    std::vector<double> x;
    std::vector<double> y;  // y[k] belongs to x[k]

    static constexpr auto describe() noexcept {
      return fields(&Points::number, &Points::first, &Points::second, &Points::third, &Points::x, &Points::y);
    }
  };

  Points points;

  // Puts the points in ascending order of x (NaN last) when some x value is
  // greater than the one after it; y values beyond the x values are then
  // dropped. Runs right after the points are read, also when the input ended
  // inside them. Points out of order without a y value for every x value
  // throw std::out_of_range, which leaves the record's read as it is.
  void sortPoints();

  static constexpr auto describe() noexcept {
    return fields(readThen<&SettlingTime::sortPoints>(&SettlingTime::points));
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::SettlingTime)
