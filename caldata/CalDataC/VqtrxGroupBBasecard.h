// Base-card configuration of the group B transceivers.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct VqtrxGroupBBasecard : TopLevelRecord<VqtrxGroupBBasecard> {
  static constexpr const char* kClassName = "VqtrxGroupBBasecard";
  // Reads and writes version 2 only. Stored versions below 2 are refused, and so are minimum read
  // or write versions above 2.
  static constexpr Versions kVersions = onlyVersion(2);

  // Stored as two i32, a u16, a u8 and two bools, in that order.
  struct Entry {
    int32_t first = 0;
    int32_t second = 0;
    uint16_t number = 0;
    uint8_t byte = 0;
    bool firstFlag = false;
    bool secondFlag = false;

    static constexpr auto describe() noexcept {
      return fields(&Entry::first, &Entry::second, &Entry::number, &Entry::byte, &Entry::firstFlag, &Entry::secondFlag);
    }
  };

  struct Group {
    bool flag = false;
    int32_t number = 0;
    double value = 0;

    static constexpr auto describe() noexcept { return fields(&Group::flag, &Group::number, &Group::value); }
  };

  double first = 0;
  double second = 0;
  double third = 0;
  double fourth = 0;
  int32_t number = 0;
  std::vector<Entry> entries;
  // Both groups are stored inline, each as its flag, number and value, with no count.
  Group firstGroup;
  Group secondGroup;

  // After the header come the four doubles, the number, the entries' count and entries, and then
  // both groups.
  static constexpr auto describe() noexcept {
    return fields(&VqtrxGroupBBasecard::first, &VqtrxGroupBBasecard::second, &VqtrxGroupBBasecard::third,
                  &VqtrxGroupBBasecard::fourth, &VqtrxGroupBBasecard::number, &VqtrxGroupBBasecard::entries,
                  &VqtrxGroupBBasecard::firstGroup, &VqtrxGroupBBasecard::secondGroup);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::VqtrxGroupBBasecard)
