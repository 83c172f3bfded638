// Plain elements that several record classes store.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// {f64, f64}
struct DoublePair {
  double first = 0;
  double second = 0;

  static constexpr auto describe() noexcept { return fields(&DoublePair::first, &DoublePair::second); }
};

// {f64[], f64[]}
struct DoubleListPair {
  std::vector<double> first;
  std::vector<double> second;

  static constexpr auto describe() noexcept { return fields(&DoubleListPair::first, &DoubleListPair::second); }
};

// {u32[], Band[], f64, x128, f64[,]}: identifiers, bands, a value, a stamp
// and a grid.
template <class Band>
struct IdsBandsTable {
  std::vector<uint32_t> ids;
  std::vector<Band> bands;
  double value = 0;
  uint128 stamp{};
  Grid<double> grid;

  static constexpr auto describe() noexcept {
    return fields(&IdsBandsTable::ids, &IdsBandsTable::bands, &IdsBandsTable::value, &IdsBandsTable::stamp,
                  &IdsBandsTable::grid);
  }
};

// The closing settings of an ADC measurement: three numbers, a word and a
// byte.
struct AdcMeasSettings {
  double v0 = 0, v1 = 0, v2 = 0;
  uint32_t word = 0;
  uint8_t byte = 0;

  static constexpr auto describe() noexcept {
    return fields(&AdcMeasSettings::v0, &AdcMeasSettings::v1, &AdcMeasSettings::v2, &AdcMeasSettings::word,
                  &AdcMeasSettings::byte);
  }
};

}  // namespace CalDataC
