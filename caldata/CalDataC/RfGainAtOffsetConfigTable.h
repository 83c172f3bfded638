// RF gain at frequency offsets: one plain table of bands, each band with
// its offset entries; an offset entry's gain grid is stored in single
// precision and held in double precision.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct RfGainAtOffsetConfigTable : TopLevelRecord<RfGainAtOffsetConfigTable> {
  static constexpr const char* kClassName = "RfGainAtOffsetConfigTable";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Offset {
    double value = 0;
    std::vector<double> values;
    Grid<double> gains;  // f32[,], widened when read, narrowed to the nearest f32 when written

    static constexpr auto describe() noexcept {
      return fields(&Offset::value, &Offset::values, storedAs<float>(&Offset::gains));
    }
  };

  struct Band {
    double value = 0;
    Grid<double> grid;
    std::vector<Offset> offsets;

    static constexpr auto describe() noexcept { return fields(&Band::value, &Band::grid, &Band::offsets); }
  };

  using Table = IdsBandsTable<Band>;

  Table table;

  static constexpr auto describe() noexcept { return fields(&RfGainAtOffsetConfigTable::table); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::RfGainAtOffsetConfigTable)
