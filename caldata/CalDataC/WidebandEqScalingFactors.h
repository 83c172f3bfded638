// The wideband equalizer scaling factors: a list of 2-D arrays of scaling
// entries, a 128-bit value and a number (in that order), and a byte block of
// the table's own before the record's.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// {{f64, f64}[], f32[,]}
struct WidebandEqScalingFactorsEntry {
  std::vector<DoublePair> pairs;
  Grid<float> factors;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqScalingFactorsEntry::pairs, &WidebandEqScalingFactorsEntry::factors);
  }
};

struct WidebandEqScalingFactors : TopLevelRecord<WidebandEqScalingFactors> {
  static constexpr const char* kClassName = "WidebandEqScalingFactors";
  static constexpr Versions kVersions = onlyVersion(1);

  std::vector<Grid<WidebandEqScalingFactorsEntry>> grids;
  uint128 stamp{};
  double value = 0;
  Bytes block;

  static constexpr auto describe() noexcept {
    using R = WidebandEqScalingFactors;
    return fields(&R::grids, &R::stamp, &R::value, &R::block);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::WidebandEqScalingFactors)
