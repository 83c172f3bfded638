// A cascade description of signed numbers; nested in the LO output tables.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct CascadeInfo : Record<CascadeInfo> {
  static constexpr const char* kClassName = "CascadeInfo";

  int32_t number = 0;
  std::vector<int32_t> values;

  static constexpr auto describe() noexcept { return fields(&CascadeInfo::number, &CascadeInfo::values); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::CascadeInfo)
