// The wideband frequency response: a two-level list of response entries, a
// number and a 128-bit value (in that order), and a byte block of the
// table's own before the record's.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// {f32, f32[], f32[,,]}
struct WidebandFrequencyResponseEntry {
  float value = 0;
  std::vector<float> values;
  Grid3<float> cube;

  static constexpr auto describe() noexcept {
    return fields(&WidebandFrequencyResponseEntry::value, &WidebandFrequencyResponseEntry::values,
                  &WidebandFrequencyResponseEntry::cube);
  }
};

struct WidebandFrequencyResponse : TopLevelRecord<WidebandFrequencyResponse> {
  static constexpr const char* kClassName = "WidebandFrequencyResponse";
  static constexpr Versions kVersions = onlyVersion(1);

  std::vector<std::vector<WidebandFrequencyResponseEntry>> groups;
  double value = 0;
  uint128 stamp{};
  Bytes block;

  static constexpr auto describe() noexcept {
    using R = WidebandFrequencyResponse;
    return fields(&R::groups, &R::value, &R::stamp, &R::block);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::WidebandFrequencyResponse)
