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

  static constexpr auto describe() noexcept {
    return fields(elementsWrittenBy<&WidebandEqAuxSelectionData::writeGroup>(&WidebandEqAuxSelectionData::groups));
  }

  // One 2-D array of selection entries: rows and columns (the first row's
  // length), then every entry as its two u32[] and two f64[] in stored
  // order and its byte block; nothing with an error, a row shorter than the
  // first is -52005 before anything is written.
  static void writeSelectionGrid(const Grid<WidebandEqAuxSelectionEntry>& grid, tDataWriter& writer,
                                 tStatus& status);

 private:
  // A group: the count of its 2-D arrays, then each through
  // writeSelectionGrid while no error is held.
  static void writeGroup(const std::vector<Grid<WidebandEqAuxSelectionEntry>>& group, tDataWriter& writer,
                         tStatus& status);
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::WidebandEqAuxSelectionData)
