// Absolute reflectometer calibration coefficients: per entry a list of
// frequency points with their coefficient pairs, a name, a number and a
// 128-bit value.
#pragma once
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct AbsoluteReflectometerCalCoefficients : TopLevelRecord<AbsoluteReflectometerCalCoefficients> {
  static constexpr const char* kClassName = "AbsoluteReflectometerCalCoefficients";
  static constexpr Versions kVersions = onlyVersion(1);

  // {f64, f64[], {f64, f64}[]}
  struct Point {
    double frequency = 0;
    std::vector<double> values;
    std::vector<DoublePair> coefficients;

    static constexpr auto describe() noexcept { return fields(&Point::frequency, &Point::values, &Point::coefficients); }
  };

  struct Entry {
    std::vector<Point> points;
    String name;
    double value = 0;
    uint128 stamp{};

    static constexpr auto describe() noexcept {
      return fields(&Entry::points, &Entry::name, &Entry::value, &Entry::stamp);
    }
  };

  std::vector<Entry> entries;

  static constexpr auto describe() noexcept { return fields(&AbsoluteReflectometerCalCoefficients::entries); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::AbsoluteReflectometerCalCoefficients)
