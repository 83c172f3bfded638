// Plain elements shared by the ADC measurement records.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// Two lists of numbers.
struct AdcListPair {
  std::vector<double> first;
  std::vector<double> second;

  static constexpr auto describe() noexcept { return fields(&AdcListPair::first, &AdcListPair::second); }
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
