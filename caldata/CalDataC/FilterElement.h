// Filter element configuration.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct FilterElement : TopLevelRecord<FilterElement> {
  static constexpr const char* kClassName = "FilterElement";
  // Version 5, unlike most records in these headers, whose single version is 1.
  static constexpr Versions kVersions = onlyVersion(5);

  // Four doubles per band, listed first through fourth.
  struct Band {
    double first = 0;
    double second = 0;
    double third = 0;
    double fourth = 0;

    static constexpr auto describe() noexcept { return fields(&Band::first, &Band::second, &Band::third, &Band::fourth); }
  };

  std::vector<Band> bands;
  // Pairs of double lists from PlainElements.h.
  std::vector<DoubleListPair> lists;
  // A grid of signed 32-bit values, held after the list pairs and before the trailing values.
  Grid<int32_t> grid;
  std::vector<double> values;

  static constexpr auto describe() noexcept {
    return fields(&FilterElement::bands, &FilterElement::lists, &FilterElement::grid, &FilterElement::values);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::FilterElement)
