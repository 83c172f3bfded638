// The map of IF offsets.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// One table per record: bands, each a value with its offsets, and each offset two values and a
// list.
struct IfOffsetsMapConfigTable : TopLevelRecord<IfOffsetsMapConfigTable> {
  static constexpr const char* kClassName = "IfOffsetsMapConfigTable";
  // Only version 1 of the stored form is declared.
  static constexpr Versions kVersions = onlyVersion(1);

  struct Offset {
    double first = 0;
    double second = 0;
    std::vector<double> values;

    static constexpr auto describe() noexcept { return fields(&Offset::first, &Offset::second, &Offset::values); }
  };

  struct Band {
    double value = 0;
    std::vector<Offset> offsets;

    static constexpr auto describe() noexcept { return fields(&Band::value, &Band::offsets); }
  };

  struct Table {
    std::vector<Band> bands;
    double value = 0;
    // Zero-initialized 128-bit value, stored after the table's value.
    uint128 stamp{};

    // Bands come before value and stamp in stored order.
    static constexpr auto describe() noexcept { return fields(&Table::bands, &Table::value, &Table::stamp); }
  };

  Table table;

  static constexpr auto describe() noexcept { return fields(&IfOffsetsMapConfigTable::table); }
};

}  // namespace CalDataC

// Declares the record to the record macros; IfOffsetsMapConfigTable.cpp holds the matching
// definition.
CALDATA_DECLARE_RECORD(CalDataC::IfOffsetsMapConfigTable)
