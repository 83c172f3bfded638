// Relative reflectometer calibration coefficients. The byte block stands
// right after the header; the entries (a name, a list of names, per
// frequency its correction pairs in a 2-D and a 3-D array, a number and a
// 128-bit value) come last.
#pragma once
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct RelativeReflectometerCalCoefficients : TopLevelRecord<RelativeReflectometerCalCoefficients> {
  static constexpr const char* kClassName = "RelativeReflectometerCalCoefficients";
  static constexpr Versions kVersions = onlyVersion(1);
  static constexpr bool kTailAfterHeader = true;

  // {f64, f64[], {f64, f64}[,], {f64, f64}[,,]}
  struct Point {
    double frequency = 0;
    std::vector<double> values;
    Grid<DoublePair> pairs;
    Grid3<DoublePair> cube;

    static constexpr auto describe() noexcept {
      return fields(&Point::frequency, &Point::values, &Point::pairs, &Point::cube);
    }
  };

  struct Entry {
    String name;
    std::vector<String> names;
    std::vector<Point> points;
    double value = 0;
    uint128 stamp{};

    static constexpr auto describe() noexcept {
      return fields(&Entry::name, &Entry::names, &Entry::points, &Entry::value, &Entry::stamp);
    }
  };

  std::vector<Entry> entries;

  static constexpr auto describe() noexcept { return fields(&RelativeReflectometerCalCoefficients::entries); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::RelativeReflectometerCalCoefficients)
