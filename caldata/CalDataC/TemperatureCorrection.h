// Temperature correction, first generation: cascade states with their
// component entries, and correction entries. Versions 1 to 4 are stored
// alike; written as version 4 that every version reads.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// A component's entry within a cascade state. It is a record with its own class name, so each
// element of a state's component list is one of these.
struct TemperatureCorrectionComponentInfo : Record<TemperatureCorrectionComponentInfo> {
  static constexpr const char* kClassName = "TemperatureCorrectionComponentInfo";

  // Key is a plain struct, not a Record. It has no class name and is listed as two 16-bit fields
  // in order.
  struct Key {
    uint16_t first = 0;
    uint16_t second = 0;

    static constexpr auto describe() noexcept { return fields(&Key::first, &Key::second); }
  };

  Key key;
  double value = 0;

  static constexpr auto describe() noexcept {
    return fields(&TemperatureCorrectionComponentInfo::key, &TemperatureCorrectionComponentInfo::value);
  }
};

// One cascade state: its value, then its component entries, behind the count that the array
// carries.
struct TemperatureCorrectionCascadeStateInfo : Record<TemperatureCorrectionCascadeStateInfo> {
  static constexpr const char* kClassName = "TemperatureCorrectionCascadeStateInfo";

  double value = 0;
  std::vector<TemperatureCorrectionComponentInfo> components;

  static constexpr auto describe() noexcept {
    return fields(&TemperatureCorrectionCascadeStateInfo::value, &TemperatureCorrectionCascadeStateInfo::components);
  }
};

struct TemperatureCorrection : TopLevelRecord<TemperatureCorrection> {
  static constexpr const char* kClassName = "TemperatureCorrection";
  static constexpr Versions kVersions = Versions{1, 4, {4, 1, 4}, 4};

  // Entry, like Key, is a plain struct. Its grid has one column count for all rows, unlike an
  // array of arrays.
  struct Entry {
    std::vector<double> first;
    std::vector<double> second;
    Grid<double> grid;

    static constexpr auto describe() noexcept { return fields(&Entry::first, &Entry::second, &Entry::grid); }
  };

  // The cascade states come before the entries. Each list has its own count, and nothing here ties
  // their lengths together.
  struct Table {
    std::vector<TemperatureCorrectionCascadeStateInfo> cascadeStates;
    std::vector<Entry> entries;

    static constexpr auto describe() noexcept { return fields(&Table::cascadeStates, &Table::entries); }
  };

  Table table;

  static constexpr auto describe() noexcept { return fields(&TemperatureCorrection::table); }
};

}  // namespace CalDataC

// The declarations follow the nesting: component info, then cascade state info, then the top-level
// record.
CALDATA_DECLARE_RECORD(CalDataC::TemperatureCorrectionComponentInfo)
CALDATA_DECLARE_RECORD(CalDataC::TemperatureCorrectionCascadeStateInfo)
CALDATA_DECLARE_RECORD(CalDataC::TemperatureCorrection)
