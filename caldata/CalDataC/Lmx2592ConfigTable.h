// Configuration of the LMX2592 synthesizer: entries of numbers, value lists
// and two register bytes, a number, a 128-bit value and a triple.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct Lmx2592ConfigTable : TopLevelRecord<Lmx2592ConfigTable> {
  static constexpr const char* kClassName = "Lmx2592ConfigTable";
  static constexpr Versions kVersions = onlyVersion(1);

  // An entry has no Record base and no class name; it is described by fields() alone, like the
  // plain elements.
  struct Entry {
    double first = 0;
    std::vector<double> firstValues;
    double second = 0;
    double third = 0;
    uint8_t b0 = 0;
    uint8_t b1 = 0;
    std::vector<double> secondValues;

    // Three doubles and two double lists are interleaved with the two bytes, and fields() gives
    // that exact stored order.
    static constexpr auto describe() noexcept {
      return fields(&Entry::first, &Entry::firstValues, &Entry::second, &Entry::third, &Entry::b0, &Entry::b1,
                    &Entry::secondValues);
    }
  };

  // Three doubles with no class name of their own, stored as the last field of the record.
  struct Triple {
    double first = 0;
    double second = 0;
    double third = 0;

    static constexpr auto describe() noexcept { return fields(&Triple::first, &Triple::second, &Triple::third); }
  };

  std::vector<Entry> entries;
  double value = 0;
  uint128 stamp{};
  Triple triple;

  // The stored order is entries, value, stamp, then triple, so the triple follows the 128-bit
  // stamp.
  static constexpr auto describe() noexcept {
    return fields(&Lmx2592ConfigTable::entries, &Lmx2592ConfigTable::value, &Lmx2592ConfigTable::stamp,
                  &Lmx2592ConfigTable::triple);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::Lmx2592ConfigTable)
