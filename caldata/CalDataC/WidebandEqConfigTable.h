// The wideband equalizer configuration table: bands with their state records
// and grids of equalizer filters. The table carries a byte block of its own
// before the record's.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// f32[] x4, f64 x3: one equalizer filter. Held without the record base it is
// a cell of the IQ wideband equalizer's grids too.
struct EqFilterValues {
  std::vector<float> first;
  std::vector<float> second;
  std::vector<float> third;
  std::vector<float> fourth;
  double v0 = 0;
  double v1 = 0;
  double v2 = 0;

  static constexpr auto describe() noexcept {
    return fields(&EqFilterValues::first, &EqFilterValues::second, &EqFilterValues::third, &EqFilterValues::fourth,
                  &EqFilterValues::v0, &EqFilterValues::v1, &EqFilterValues::v2);
  }
};

// {Filter[,], f64, f64}: a grid of filters and its two values.
template <class Filter>
struct EqFilterGrid {
  Grid<Filter> filters;
  double first = 0;
  double second = 0;

  static constexpr auto describe() noexcept {
    return fields(&EqFilterGrid::filters, &EqFilterGrid::first, &EqFilterGrid::second);
  }
};

struct WidebandEqConfigTableFilter : Record<WidebandEqConfigTableFilter> {
  static constexpr const char* kClassName = "WidebandEqConfigTableFilter";

  EqFilterValues values;

  static constexpr auto describe() noexcept { return fields(&WidebandEqConfigTableFilter::values); }
};

using WidebandEqConfigTableFilterGrid = EqFilterGrid<WidebandEqConfigTableFilter>;

}  // namespace CalDataC

namespace sdiSerialization {
// {WidebandEqConfigTableFilter[,], f64, f64}: the grid, each filter through
// its writeFields, then the two values.
template <>
void tDataWriter::write2dArray<CalDataC::WidebandEqConfigTableFilter>(
    const CalDataC::EqFilterGrid<CalDataC::WidebandEqConfigTableFilter>& group, nVQAPALS100::tStatus& status) noexcept;
}  // namespace sdiSerialization

namespace CalDataC {

struct WidebandEqConfigTableStates : Record<WidebandEqConfigTableStates> {
  static constexpr const char* kClassName = "WidebandEqConfigTableStates";

  std::vector<double> first;
  std::vector<double> second;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqConfigTableStates::first, &WidebandEqConfigTableStates::second);
  }
};

struct WidebandEqConfigTableBand : Record<WidebandEqConfigTableBand> {
  static constexpr const char* kClassName = "WidebandEqConfigTableBand";

  double first = 0;
  double second = 0;
  std::vector<uint32_t> firstIds;
  std::vector<uint32_t> secondIds;
  std::vector<WidebandEqConfigTableStates> states;
  std::vector<double> values;
  std::vector<WidebandEqConfigTableFilterGrid> filterGrids;

  static constexpr auto describe() noexcept {
    using B = WidebandEqConfigTableBand;
    return fields(&B::first, &B::second, &B::firstIds, &B::secondIds, &B::states, &B::values,
                  elementsWrittenBy<kWriteFilterGrid>(&B::filterGrids));
  }

 private:
  using FilterGridWriter = void (tDataWriter::*)(const WidebandEqConfigTableFilterGrid&, tStatus&) noexcept;
  static constexpr FilterGridWriter kWriteFilterGrid = &tDataWriter::write2dArray<WidebandEqConfigTableFilter>;
};

struct WidebandEqConfigTableTable : Record<WidebandEqConfigTableTable> {
  static constexpr const char* kClassName = "WidebandEqConfigTableTable";

  std::vector<uint32_t> firstIds;
  std::vector<uint32_t> secondIds;
  std::vector<WidebandEqConfigTableBand> bands;
  double value = 0;
  uint128 stamp{};
  Bytes block;

  static constexpr auto describe() noexcept {
    using T = WidebandEqConfigTableTable;
    return fields(&T::firstIds, &T::secondIds, &T::bands, &T::value, &T::stamp, &T::block);
  }
};

struct WidebandEqConfigTable : TopLevelRecord<WidebandEqConfigTable> {
  static constexpr const char* kClassName = "WidebandEqConfigTable";
  static constexpr Versions kVersions = onlyVersion(3);

  WidebandEqConfigTableTable table;

  static constexpr auto describe() noexcept { return fields(&WidebandEqConfigTable::table); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::WidebandEqConfigTableFilter)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqConfigTableStates)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqConfigTableBand)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqConfigTableTable)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqConfigTable)
