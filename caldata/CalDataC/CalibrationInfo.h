// Calibration information: a text, a 128-bit value, a number and a
// signed number.
#pragma once
#include <cstdint>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct CalibrationInfo : TopLevelRecord<CalibrationInfo> {
  static constexpr const char* kClassName = "CalibrationInfo";
  static constexpr Versions kVersions = onlyVersion(2);

  String text;
  uint128 stamp{};
  double value = 0;
  int32_t number = 0;

  static constexpr auto describe() noexcept {
    return fields(&CalibrationInfo::text, &CalibrationInfo::stamp, &CalibrationInfo::value, &CalibrationInfo::number);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::CalibrationInfo)
