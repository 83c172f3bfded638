// The gain-state subset shape that the RF output gain measurement bands and
// both low-frequency gain measurement bands hold, and the low-frequency
// band shape. Names gives the class names of one family.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/GainMeasTable.h"

namespace CalDataC {

template <class Names>
struct GainStatesSubset : Record<GainStatesSubset<Names>> {
  static constexpr const char* kClassName = Names::kSubset;

  struct Entry {
    std::vector<double> first;
    double value = 0;
    std::vector<double> second;
    bool flag = false;

    static constexpr auto describe() noexcept {
      return fields(&Entry::first, &Entry::value, &Entry::second, &Entry::flag);
    }
  };

  std::vector<Entry> entries;
  int32_t index = 0;
  std::vector<double> first;
  double value = 0;
  std::vector<double> second;
  bool flag = false;

  static constexpr auto describe() noexcept {
    return fields(&GainStatesSubset::entries, &GainStatesSubset::index, &GainStatesSubset::first,
                  &GainStatesSubset::value, &GainStatesSubset::second, &GainStatesSubset::flag);
  }
};

// A low-frequency band: two numbers, its subsets (of class Subset), a list
// of values and its measurements.
template <class Names, class Subset>
struct LfGainMeasTableBand : Record<LfGainMeasTableBand<Names, Subset>> {
  static constexpr const char* kClassName = Names::kBand;

  double first = 0;
  double second = 0;
  std::vector<Subset> subsets;
  std::vector<double> values;
  std::vector<GainMeasTablesMeasurements> measurements;

  static constexpr auto describe() noexcept {
    return fields(&LfGainMeasTableBand::first, &LfGainMeasTableBand::second, &LfGainMeasTableBand::subsets,
                  &LfGainMeasTableBand::values, &LfGainMeasTableBand::measurements);
  }
};

}  // namespace CalDataC
