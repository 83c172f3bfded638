// Reference-clock measurement.
#pragma once
#include <cstdint>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// Nested record: it derives from Record, not TopLevelRecord, so it carries no version list of its
// own, and RefClockMeas embeds exactly one.
struct RefClockMeasTable : Record<RefClockMeasTable> {
  static constexpr const char* kClassName = "RefClockMeasTable";

  int32_t first = 0;
  int32_t second = 0;
  double v0 = 0, v1 = 0, v2 = 0, v3 = 0;

  static constexpr auto describe() noexcept {
    // Element order follows this list: the two int32 values, then the four doubles.
    return fields(&RefClockMeasTable::first, &RefClockMeasTable::second, &RefClockMeasTable::v0, &RefClockMeasTable::v1,
                  &RefClockMeasTable::v2, &RefClockMeasTable::v3);
  }
};

// Top-level wrapper around the table, declaring version 1 as its only version.
struct RefClockMeas : TopLevelRecord<RefClockMeas> {
  static constexpr const char* kClassName = "RefClockMeas";
  static constexpr Versions kVersions = onlyVersion(1);

  RefClockMeasTable table;

  static constexpr auto describe() noexcept { return fields(&RefClockMeas::table); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::RefClockMeasTable)
CALDATA_DECLARE_RECORD(CalDataC::RefClockMeas)
