// Two-port reflectometer calibration configuration: the cascades, a list of
// names, a number, per frequency a grid of correction entries, a list and a
// 128-bit value.
#pragma once
#include <vector>

#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct TwoPortReflectometerCalConfigTable : TopLevelRecord<TwoPortReflectometerCalConfigTable> {
  static constexpr const char* kClassName = "TwoPortReflectometerCalConfigTable";
  static constexpr Versions kVersions = onlyVersion(1);

  // {{f64, f64}[], {f64, f64}[], f64[,], f64[,]}
  struct Correction {
    std::vector<DoublePair> firstPairs;
    std::vector<DoublePair> secondPairs;
    Grid<double> firstGrid;
    Grid<double> secondGrid;

    static constexpr auto describe() noexcept {
      return fields(&Correction::firstPairs, &Correction::secondPairs, &Correction::firstGrid, &Correction::secondGrid);
    }
  };

  struct Entry {
    double frequency = 0;
    std::vector<double> values;
    Grid<Correction> corrections;

    static constexpr auto describe() noexcept { return fields(&Entry::frequency, &Entry::values, &Entry::corrections); }
  };

  std::vector<CascadeUids> cascades;
  std::vector<String> names;
  double value = 0;
  std::vector<Entry> entries;
  std::vector<double> values;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&TwoPortReflectometerCalConfigTable::cascades, &TwoPortReflectometerCalConfigTable::names,
                  &TwoPortReflectometerCalConfigTable::value, &TwoPortReflectometerCalConfigTable::entries,
                  &TwoPortReflectometerCalConfigTable::values, &TwoPortReflectometerCalConfigTable::stamp);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::TwoPortReflectometerCalConfigTable)
