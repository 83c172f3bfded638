// Base-card calibration data.
#pragma once
#include <cstdint>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct BasecardCal : TopLevelRecord<BasecardCal> {
  static constexpr const char* kClassName = "BasecardCal";
  // A single version, 2, unlike the many records that give only version 1.
  static constexpr Versions kVersions = onlyVersion(2);

  int32_t number = 0;
  double value = 0;
  uint128 stamp{};

  // Three members, listed in declaration order.
  static constexpr auto describe() noexcept { return fields(&BasecardCal::number, &BasecardCal::value, &BasecardCal::stamp); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::BasecardCal)
