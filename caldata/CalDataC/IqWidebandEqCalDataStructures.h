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
    return fields(&R::ids, &R::bands, &R::value, &R::stamp);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::IqWidebandEqCalDataStructures)
