// Common-mode data of the IQ output: seven numbers and two words.
#pragma once
#include <cstdint>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct CommonModeIqOutData : TopLevelRecord<CommonModeIqOutData> {
  static constexpr const char* kClassName = "CommonModeIqOutData";
  static constexpr Versions kVersions = onlyVersion(1);

  // Seven numbers and then two words, with no lists, so the record has a fixed set of members.
  double v0 = 0, v1 = 0, v2 = 0, v3 = 0, v4 = 0, v5 = 0, v6 = 0;
  uint32_t first = 0;
  uint32_t second = 0;

  // All nine members are listed in declaration order, the numbers v0 to v6 first and then the two
  // words.
  static constexpr auto describe() noexcept {
    return fields(&CommonModeIqOutData::v0, &CommonModeIqOutData::v1, &CommonModeIqOutData::v2,
                  &CommonModeIqOutData::v3, &CommonModeIqOutData::v4, &CommonModeIqOutData::v5,
                  &CommonModeIqOutData::v6, &CommonModeIqOutData::first, &CommonModeIqOutData::second);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::CommonModeIqOutData)
