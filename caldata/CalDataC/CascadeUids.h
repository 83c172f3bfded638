// The components of one cascade by their 32-bit identifiers; nested in many
// measurement and configuration tables.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct CascadeUids : Record<CascadeUids> {
  static constexpr const char* kClassName = "CascadeUids";

  uint32_t number = 0;
  std::vector<uint32_t> uids;

  static constexpr auto describe() noexcept { return fields(&CascadeUids::number, &CascadeUids::uids); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::CascadeUids)
