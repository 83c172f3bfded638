// DMM configuration: identifiers and three lists of pairs.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct DmmTable : TopLevelRecord<DmmTable> {
  static constexpr const char* kClassName = "DmmTable";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Pair {
    double first = 0;
    double second = 0;

    static constexpr auto describe() noexcept { return fields(&Pair::first, &Pair::second); }
  };

  std::vector<uint32_t> ids;
  std::vector<Pair> first;
  std::vector<Pair> second;
  std::vector<Pair> third;

  static constexpr auto describe() noexcept {
    return fields(&DmmTable::ids, &DmmTable::first, &DmmTable::second, &DmmTable::third);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::DmmTable)
