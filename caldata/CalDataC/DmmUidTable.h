// DMM identifier table: names, and entries of a flag, two keys and a
// number.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/Uid.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct DmmUidTable : TopLevelRecord<DmmUidTable> {
  static constexpr const char* kClassName = "DmmUidTable";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Entry {
    bool enabled = false;
    Uid first;
    int32_t number = 0;
    Uid second;

    static constexpr auto describe() noexcept { return fields(&Entry::enabled, &Entry::first, &Entry::number, &Entry::second); }
  };

  std::vector<String> names;
  std::vector<Entry> entries;

  static constexpr auto describe() noexcept { return fields(&DmmUidTable::names, &DmmUidTable::entries); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::DmmUidTable)
