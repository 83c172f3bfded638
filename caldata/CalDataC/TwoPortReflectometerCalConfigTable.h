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
    using T = TwoPortReflectometerCalConfigTable;
    return fields(&T::cascades, &T::names, &T::value, elementsWrittenBy<&T::writeNestedEntry>(&T::entries), &T::values,
                  &T::stamp);
  }

  // One entry: its f64, its f64[], then its grid of corrections (each as
  // two {f64, f64}[] and two f64[,]) by the grid rule; each step only while
  // no error is held.
  static void writeNestedEntry(const Entry& entry, tDataWriter& writer, tStatus& status);
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::TwoPortReflectometerCalConfigTable)
