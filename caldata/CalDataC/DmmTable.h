// DMM configuration: identifiers and three lists of pairs.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct DmmTable : TopLevelRecord<DmmTable> {
  static constexpr const char* kClassName = "DmmTable";
  static constexpr Versions kVersions = onlyVersion(1);

  // Unsigned 32-bit identifiers, stored ahead of the three pair lists.
  std::vector<uint32_t> ids;
  std::vector<DoublePair> first;
  std::vector<DoublePair> second;
  std::vector<DoublePair> third;

  // Each of the four lists carries its own length; none is tied to the length of ids.
  static constexpr auto describe() noexcept {
    return fields(&DmmTable::ids, &DmmTable::first, &DmmTable::second, &DmmTable::third);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::DmmTable)
