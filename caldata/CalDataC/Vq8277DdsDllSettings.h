// Settings of the 8277 LO module's DDS library: eleven flags and bytes, DDS
// entries (values and byte blocks), two value lists, two numbers and a
// 128-bit value.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct Vq8277DdsDllSettings : TopLevelRecord<Vq8277DdsDllSettings> {
  static constexpr const char* kClassName = "Vq8277DdsDllSettings";
  static constexpr Versions kVersions = onlyVersion(1);

  // A DDS entry: an f64 list, three Bytes fields, then an array of Bytes.
  struct DdsEntry {
    std::vector<double> values;
    Bytes first;
    Bytes second;
    Bytes third;
    std::vector<Bytes> blocks;

    static constexpr auto describe() noexcept {
      return fields(&DdsEntry::values, &DdsEntry::first, &DdsEntry::second, &DdsEntry::third, &DdsEntry::blocks);
    }
  };

  // The eleven flags and bytes are interleaved. The order listed in describe() sets the stored
  // order, not the order of the members, so reordering describe() changes the layout.
  struct Settings {
    bool f0 = false;
    bool f1 = false;
    uint8_t b0 = 0;
    bool f2 = false;
    uint8_t b1 = 0;
    bool f3 = false;
    uint8_t b2 = 0;
    uint8_t b3 = 0;
    bool f4 = false;
    bool f5 = false;
    bool f6 = false;
    // The DDS entries and the list pair come after all eleven single values.
    std::vector<DdsEntry> entries;
    DoubleListPair lists;

    static constexpr auto describe() noexcept {
      return fields(&Settings::f0, &Settings::f1, &Settings::b0, &Settings::f2, &Settings::b1, &Settings::f3,
                    &Settings::b2, &Settings::b3, &Settings::f4, &Settings::f5, &Settings::f6, &Settings::entries,
                    &Settings::lists);
    }
  };

  Settings settings;
  double first = 0;
  double second = 0;
  // Stored last, after the two top-level f64 values.
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&Vq8277DdsDllSettings::settings, &Vq8277DdsDllSettings::first, &Vq8277DdsDllSettings::second,
                  &Vq8277DdsDllSettings::stamp);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::Vq8277DdsDllSettings)
