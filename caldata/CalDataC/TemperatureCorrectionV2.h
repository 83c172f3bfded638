// Temperature correction, second generation: a record of its own, with its
// own version line.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// Shares no types with TemperatureCorrection. It has its own class name, version and field layout.
struct TemperatureCorrectionV2 : TopLevelRecord<TemperatureCorrectionV2> {
  static constexpr const char* kClassName = "TemperatureCorrectionV2";
  static constexpr Versions kVersions = onlyVersion(1);

  // Term: a list of numbers, a signed 32-bit number, then a name.
  struct Term {
    std::vector<double> values;
    int32_t number = 0;
    String name;

    static constexpr auto describe() noexcept { return fields(&Term::values, &Term::number, &Term::name); }
  };

  // Surface pairs an f64 axis with a grid of f32, not the f64 grids used elsewhere.
  struct Surface {
    std::vector<double> axis;
    Grid<float> grid;

    static constexpr auto describe() noexcept { return fields(&Surface::axis, &Surface::grid); }
  };

  // An entry stores its name last, after its surfaces.
  struct Entry {
    double value = 0;
    std::vector<uint32_t> ids;
    std::vector<Term> terms;
    std::vector<double> values;
    std::vector<Surface> surfaces;
    String name;

    static constexpr auto describe() noexcept {
      return fields(&Entry::value, &Entry::ids, &Entry::terms, &Entry::values, &Entry::surfaces, &Entry::name);
    }
  };

  std::vector<Entry> entries;
  // The 128-bit value follows all the entries.
  uint128 stamp{};

  static constexpr auto describe() noexcept { return fields(&TemperatureCorrectionV2::entries, &TemperatureCorrectionV2::stamp); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::TemperatureCorrectionV2)
