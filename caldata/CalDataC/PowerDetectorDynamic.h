// Dynamic power detector data.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/Uid.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct PowerDetectorDynamic : TopLevelRecord<PowerDetectorDynamic> {
  static constexpr const char* kClassName = "PowerDetectorDynamic";
  static constexpr Versions kVersions = onlyVersion(1);

  // One element of the table's entries array. Its three arrays are stored in the order describe()
  // lists them, each as its count followed by its values.
  struct Entry {
    std::vector<double> first;
    std::vector<double> second;
    std::vector<int32_t> numbers;

    static constexpr auto describe() noexcept { return fields(&Entry::first, &Entry::second, &Entry::numbers); }
  };

  struct Table {
    std::vector<Entry> entries;
    double value = 0;
    Uid component;

    // The stored order is the entries array, then the double, then the component's fields in
    // place.
    static constexpr auto describe() noexcept { return fields(&Table::entries, &Table::value, &Table::component); }
  };

  Table table;

  // The record's own fields are only the table; the header and byte block are read and written
  // around it.
  static constexpr auto describe() noexcept { return fields(&PowerDetectorDynamic::table); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::PowerDetectorDynamic)
