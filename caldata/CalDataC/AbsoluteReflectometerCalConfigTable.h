// Absolute reflectometer calibration configuration: the reflectometer
// configuration table shape, whose entries hold per frequency a list and
// five correction arrays.
#pragma once
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/ReflectometerTableShapes.h"

namespace CalDataC {

// {f64, f64[], {{f64, f64}[,], f64[], {f64, f64}[,], f64[,], f64[,]}}
struct AbsoluteReflectometerCalConfigEntry {
  struct Corrections {
    Grid<DoublePair> firstPairs;
    std::vector<double> values;
    Grid<DoublePair> secondPairs;
    Grid<double> firstGrid;
    Grid<double> secondGrid;

    static constexpr auto describe() noexcept {
      return fields(&Corrections::firstPairs, &Corrections::values, &Corrections::secondPairs, &Corrections::firstGrid,
                    &Corrections::secondGrid);
    }
  };

  double frequency = 0;
  std::vector<double> values;
  Corrections corrections;

  static constexpr auto describe() noexcept {
    return fields(&AbsoluteReflectometerCalConfigEntry::frequency, &AbsoluteReflectometerCalConfigEntry::values,
                  &AbsoluteReflectometerCalConfigEntry::corrections);
  }
};

struct AbsoluteReflectometerCalConfigTableName {
  static constexpr const char* kClassName = "AbsoluteReflectometerCalConfigTable";
};
using AbsoluteReflectometerCalConfigTable =
    ReflectometerConfigTableOf<AbsoluteReflectometerCalConfigTableName, AbsoluteReflectometerCalConfigEntry>;

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::AbsoluteReflectometerCalConfigTable)
