// The IQ wideband equalizer calibration data: bands with two flagged values,
// lists of values and grids of equalizer filters.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/WidebandEqConfigTable.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

using IqWidebandEqFilter = EqFilterValues;
using IqWidebandEqFilterGrid = EqFilterGrid<IqWidebandEqFilter>;

struct IqWidebandEqCalBand {
  double first = 0;
  bool firstFlag = false;
  double second = 0;
  bool secondFlag = false;
  std::vector<std::vector<double>> lists;
  std::vector<double> values;
  std::vector<IqWidebandEqFilterGrid> filterGrids;

  static constexpr auto describe() noexcept {
    using B = IqWidebandEqCalBand;
    return fields(&B::first, &B::firstFlag, &B::second, &B::secondFlag, &B::lists, &B::values, &B::filterGrids);
  }
};

struct IqWidebandEqCalDataStructures : TopLevelRecord<IqWidebandEqCalDataStructures> {
  static constexpr const char* kClassName = "IqWidebandEqCalDataStructures";
  static constexpr Versions kVersions = onlyVersion(1);

  std::vector<uint32_t> ids;
  std::vector<IqWidebandEqCalBand> bands;
  double value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    using R = IqWidebandEqCalDataStructures;
    return fields(&R::ids, elementsWrittenBy<&R::writeBand>(&R::bands), &R::value, &R::stamp);
  }

  // The writers of a band's pieces. Each does nothing once the status holds
  // an error, except that writeValueFlagPairs appends its two flag bytes
  // without testing the status (the output's own append).
  // The band's first f64, its first flag (one byte, 0 or 1), its second f64
  // and its second flag.
  static void writeValueFlagPairs(const IqWidebandEqCalBand& band, tDataWriter& writer, tStatus& status);
  // One f64 list of a band, as f64[].
  static void writeDoubleListElement(const std::vector<double>& list, tDataWriter& writer, tStatus& status);
  // One grid of filters (f32[] x4, f64 x3 each) by the grid rule, then the
  // grid's two f64.
  static void writeNested2dArray(const IqWidebandEqFilterGrid& grid, tDataWriter& writer, tStatus& status);
  // A band: its value-and-flag pairs, the count of its lists and every list,
  // its f64[], the count of its grids and every grid.
  static void writeBand(const IqWidebandEqCalBand& band, tDataWriter& writer, tStatus& status);
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::IqWidebandEqCalDataStructures)
