// The equalizer filter map: entries that bind a word to a list of words, and
// five levels of counted lists of values. The table carries a byte block of
// its own before the record's.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct EqFilterMapConfigTable : TopLevelRecord<EqFilterMapConfigTable> {
  static constexpr const char* kClassName = "EqFilterMapConfigTable";
  static constexpr Versions kVersions = onlyVersion(1);

  // {u32, u32[]}
  struct MapEntry {
    uint32_t key = 0;
    std::vector<uint32_t> values;

    static constexpr auto describe() noexcept { return fields(&MapEntry::key, &MapEntry::values); }
  };

  template <class T>
  using Lists = std::vector<T>;

  std::vector<MapEntry> entries;
  // Every level a list with its own count, down to the lists of values.
  Lists<Lists<Lists<Lists<std::vector<double>>>>> filters;
  Bytes block;

  static constexpr auto describe() noexcept {
    return fields(&EqFilterMapConfigTable::entries, &EqFilterMapConfigTable::filters, &EqFilterMapConfigTable::block);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::EqFilterMapConfigTable)
