// LO power sensor measurement.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct LoPowerSensorTable : Record<LoPowerSensorTable> {
  static constexpr const char* kClassName = "LoPowerSensorTable";

  // A local struct of one int32 and an int32 list. It is not the CascadeInfo type that LoOutMeas
  // uses.
  struct Cascade {
    int32_t number = 0;
    std::vector<int32_t> values;

    static constexpr auto describe() noexcept { return fields(&Cascade::number, &Cascade::values); }
  };

  // A point holds a double, two double lists, and then two more doubles.
  struct Point {
    double first = 0;
    std::vector<double> v0;
    std::vector<double> v1;
    double second = 0;
    double third = 0;

    static constexpr auto describe() noexcept {
      return fields(&Point::first, &Point::v0, &Point::v1, &Point::second, &Point::third);
    }
  };

  // An axis list followed by the points; nothing here ties the number of points to the axis
  // length.
  struct Measurement {
    std::vector<double> axis;
    std::vector<Point> points;

    static constexpr auto describe() noexcept { return fields(&Measurement::axis, &Measurement::points); }
  };

  Cascade cascade;
  Measurement measurement;

  // The body is stored as the cascade first, then the measurement.
  static constexpr auto describe() noexcept { return fields(&LoPowerSensorTable::cascade, &LoPowerSensorTable::measurement); }
};

struct LoPowerSensorMeas : TopLevelRecord<LoPowerSensorMeas> {
  static constexpr const char* kClassName = "LoPowerSensorMeas";
  // Version 1 is the only version named for this record.
  static constexpr Versions kVersions = onlyVersion(1);

  LoPowerSensorTable table;

  static constexpr auto describe() noexcept { return fields(&LoPowerSensorMeas::table); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::LoPowerSensorTable)
CALDATA_DECLARE_RECORD(CalDataC::LoPowerSensorMeas)
