// The wideband equalizer auxiliary selection data: groups of 2-D arrays of
// selection entries.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// {u32[], f64[], u32[], f64[], bytes}
struct WidebandEqAuxSelectionEntry {
  std::vector<uint32_t> firstIds;
  std::vector<double> firstValues;
  std::vector<uint32_t> secondIds;
  std::vector<double> secondValues;
  Bytes bytes;

  static constexpr auto describe() noexcept {
    using E = WidebandEqAuxSelectionEntry;
    return fields(&E::firstIds, &E::firstValues, &E::secondIds, &E::secondValues, &E::bytes);
  }
};

struct WidebandEqAuxSelectionData : TopLevelRecord<WidebandEqAuxSelectionData> {
  static constexpr const char* kClassName = "WidebandEqAuxSelectionData";
  static constexpr Versions kVersions = onlyVersion(1);

  // Groups, each a list of 2-D arrays.
  std::vector<std::vector<Grid<WidebandEqAuxSelectionEntry>>> groups;

  static constexpr auto describe() noexcept { return fields(&WidebandEqAuxSelectionData::groups); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::WidebandEqAuxSelectionData)
