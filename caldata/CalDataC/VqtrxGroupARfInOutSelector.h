// The RF input/output path selector of the group A transceivers. Versions 2
// and 3 are stored alike; written as version 3 that version 2 still reads.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/Uid.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// A top-level record stored as its revision header, then the seven fields of describe() in order,
// then its byte block.
struct VqtrxGroupARfInOutSelector : TopLevelRecord<VqtrxGroupARfInOutSelector> {
  static constexpr const char* kClassName = "VqtrxGroupARfInOutSelector";
  // Stored versions below 2 are refused on read, and stored minimum read or write versions above 3
  // are refused. A written header gets version max(stored, 3), minimum read 2 and minimum write
  // max(stored, 2), so a header read as {2, 2, 2} is written as {3, 2, 2}.
  static constexpr Versions kVersions = Versions{2, 3, {3, 2, 2}, 3};

  // One setting: each double followed by its flag, then the number, all stored inline with no
  // count.
  struct Setting {
    double first = 0;
    bool firstSet = false;
    double second = 0;
    bool secondSet = false;
    uint16_t number = 0;

    static constexpr auto describe() noexcept {
      return fields(&Setting::first, &Setting::firstSet, &Setting::second, &Setting::secondSet, &Setting::number);
    }
  };

  struct Pair {
    uint16_t first = 0;
    uint16_t second = 0;

    static constexpr auto describe() noexcept { return fields(&Pair::first, &Pair::second); }
  };

  struct KeyedList {
    uint16_t key = 0;
    std::vector<int16_t> values;

    static constexpr auto describe() noexcept { return fields(&KeyedList::key, &KeyedList::values); }
  };

  struct Middle {
    uint16_t key = 0;
    std::vector<Pair> pairs;
    std::vector<KeyedList> lists;

    static constexpr auto describe() noexcept { return fields(&Middle::key, &Middle::pairs, &Middle::lists); }
  };

  // Outer, Middle and KeyedList form a three-level table. Every vector is stored as its own count
  // and then its elements, so the inner lists may differ in length.
  struct Outer {
    uint16_t key = 0;
    std::vector<Middle> entries;

    static constexpr auto describe() noexcept { return fields(&Outer::key, &Outer::entries); }
  };

  struct Span {
    uint16_t first = 0;
    uint16_t second = 0;
    double low = 0;
    double high = 0;

    static constexpr auto describe() noexcept { return fields(&Span::first, &Span::second, &Span::low, &Span::high); }
  };

  std::vector<int16_t> numbers;
  std::vector<Uid> components;
  Uid component;
  std::vector<int32_t> values;
  std::vector<Setting> settings;
  std::vector<Outer> table;
  std::vector<Span> spans;

  // This is the stored order, so reordering the members here changes the stored layout.
  static constexpr auto describe() noexcept {
    return fields(&VqtrxGroupARfInOutSelector::numbers, &VqtrxGroupARfInOutSelector::components,
                  &VqtrxGroupARfInOutSelector::component, &VqtrxGroupARfInOutSelector::values,
                  &VqtrxGroupARfInOutSelector::settings, &VqtrxGroupARfInOutSelector::table,
                  &VqtrxGroupARfInOutSelector::spans);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::VqtrxGroupARfInOutSelector)
