// Reflectometer gain calibration coefficients: per entry a list of
// frequency points, each with its coefficient lists, then a number and a
// 128-bit value.
#pragma once
#include <vector>

#include "caldata/CalDataC/CalTableElements.h"
#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct ReflectometerGainCalCoefficients : TopLevelRecord<ReflectometerGainCalCoefficients> {
  static constexpr const char* kClassName = "ReflectometerGainCalCoefficients";
  static constexpr Versions kVersions = onlyVersion(1);

  // {f64[], {f64, f64}[], {f64, f64}[]}
  struct Coefficients {
    std::vector<double> values;
    std::vector<DoublePair> firstPairs;
    std::vector<DoublePair> secondPairs;

    static constexpr auto describe() noexcept {
      return fields(&Coefficients::values, &Coefficients::firstPairs, &Coefficients::secondPairs);
    }
  };

  // {f64, f64[], Coefficients[]}
  using Point = FrequencyEntry<Coefficients>;

  struct Entry {
    std::vector<Point> points;
    double value = 0;
    uint128 stamp{};

    static constexpr auto describe() noexcept { return fields(&Entry::points, &Entry::value, &Entry::stamp); }
  };

  std::vector<Entry> entries;

  static constexpr auto describe() noexcept { return fields(&ReflectometerGainCalCoefficients::entries); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::ReflectometerGainCalCoefficients)
