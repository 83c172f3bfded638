// Common-mode DAC data: six numbers and a byte kept as stored.
#pragma once
#include <cstdint>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct CommonModeDacData : TopLevelRecord<CommonModeDacData> {
  static constexpr const char* kClassName = "CommonModeDacData";
  static constexpr Versions kVersions = onlyVersion(1);

  // Six numbers, each listed on its own in describe, in the order v0 to v5.
  double v0 = 0, v1 = 0, v2 = 0, v3 = 0, v4 = 0, v5 = 0;
  uint8_t code = 0;

  // Seven members in declaration order, so the byte comes after all six numbers.
  static constexpr auto describe() noexcept {
    return fields(&CommonModeDacData::v0, &CommonModeDacData::v1, &CommonModeDacData::v2, &CommonModeDacData::v3,
                  &CommonModeDacData::v4, &CommonModeDacData::v5, &CommonModeDacData::code);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::CommonModeDacData)
