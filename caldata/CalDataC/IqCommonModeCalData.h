// IQ common-mode calibration data.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// Top-level record with only version 1: ids, entries of an axis and points, a value and a 128-bit
// stamp.
struct IqCommonModeCalData : TopLevelRecord<IqCommonModeCalData> {
  static constexpr const char* kClassName = "IqCommonModeCalData";
  static constexpr Versions kVersions = onlyVersion(1);

  // Five doubles held as named fields, so that describe lists them in a fixed order, v0 to v4.
  struct Five {
    double v0 = 0, v1 = 0, v2 = 0, v3 = 0, v4 = 0;

    static constexpr auto describe() noexcept { return fields(&Five::v0, &Five::v1, &Five::v2, &Five::v3, &Five::v4); }
  };

  // A point is one value followed by its five values.
  struct Point {
    double value = 0;
    Five values;

    static constexpr auto describe() noexcept { return fields(&Point::value, &Point::values); }
  };

  struct Entry {
    std::vector<double> axis;
    std::vector<Point> points;

    static constexpr auto describe() noexcept { return fields(&Entry::axis, &Entry::points); }
  };

  std::vector<uint32_t> ids;
  std::vector<Entry> entries;
  double value = 0;
  // Zero-initialized; stored last, after value.
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    // Stored order is ids, entries, value, stamp.
    return fields(&IqCommonModeCalData::ids, &IqCommonModeCalData::entries, &IqCommonModeCalData::value,
                  &IqCommonModeCalData::stamp);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::IqCommonModeCalData)
