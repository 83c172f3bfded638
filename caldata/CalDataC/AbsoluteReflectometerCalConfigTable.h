// Absolute reflectometer calibration configuration: the cascade, a name, per
// frequency a list and five correction arrays, a single-precision number
// and a 128-bit value.
#pragma once
#include <vector>

#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct AbsoluteReflectometerCalConfigTable : TopLevelRecord<AbsoluteReflectometerCalConfigTable> {
  static constexpr const char* kClassName = "AbsoluteReflectometerCalConfigTable";
  static constexpr Versions kVersions = onlyVersion(1);

  // {{f64, f64}[,], f64[], {f64, f64}[,], f64[,], f64[,]}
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

  struct Entry {
    double frequency = 0;
    std::vector<double> values;
    Corrections corrections;

    static constexpr auto describe() noexcept { return fields(&Entry::frequency, &Entry::values, &Entry::corrections); }
  };

  CascadeUids cascade;
  String name;
  std::vector<Entry> entries;
  float value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&AbsoluteReflectometerCalConfigTable::cascade, &AbsoluteReflectometerCalConfigTable::name,
                  &AbsoluteReflectometerCalConfigTable::entries, &AbsoluteReflectometerCalConfigTable::value,
                  &AbsoluteReflectometerCalConfigTable::stamp);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::AbsoluteReflectometerCalConfigTable)
