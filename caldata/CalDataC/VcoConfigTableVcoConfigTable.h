// VCO configuration: bands, each a response (three numbers and frequency
// table entries of three 32-bit values) and three numbers.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// The innermost record holds three unsigned 32-bit values. It has its own class name, and each
// element of a response's entry list is one of these.
struct VcoConfigTableFreqTable : Record<VcoConfigTableFreqTable> {
  static constexpr const char* kClassName = "VcoConfigTableFreqTable";

  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t third = 0;

  static constexpr auto describe() noexcept {
    return fields(&VcoConfigTableFreqTable::first, &VcoConfigTableFreqTable::second, &VcoConfigTableFreqTable::third);
  }
};

// Response: three f64 values, then its frequency table entries behind their count.
struct VcoConfigTableResponse : Record<VcoConfigTableResponse> {
  static constexpr const char* kClassName = "VcoConfigTableResponse";

  double first = 0;
  double second = 0;
  double third = 0;
  std::vector<VcoConfigTableFreqTable> entries;

  static constexpr auto describe() noexcept {
    return fields(&VcoConfigTableResponse::first, &VcoConfigTableResponse::second, &VcoConfigTableResponse::third,
                  &VcoConfigTableResponse::entries);
  }
};

// A band stores its response first. Its own three f64 values come only after the response's entry
// list has ended.
struct VcoConfigTableBand : Record<VcoConfigTableBand> {
  static constexpr const char* kClassName = "VcoConfigTableBand";

  VcoConfigTableResponse response;
  double first = 0;
  double second = 0;
  double third = 0;

  static constexpr auto describe() noexcept {
    return fields(&VcoConfigTableBand::response, &VcoConfigTableBand::first, &VcoConfigTableBand::second,
                  &VcoConfigTableBand::third);
  }
};

// The table body: its bands, one f64, then the 128-bit value after everything else.
struct VcoConfigTableTable : Record<VcoConfigTableTable> {
  static constexpr const char* kClassName = "VcoConfigTableTable";

  std::vector<VcoConfigTableBand> bands;
  double value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&VcoConfigTableTable::bands, &VcoConfigTableTable::value, &VcoConfigTableTable::stamp);
  }
};

// Takes onlyVersion(4), where most records in these files take onlyVersion(1). It wraps the table
// body as its single field.
struct VcoConfigTableVcoConfigTable : TopLevelRecord<VcoConfigTableVcoConfigTable> {
  static constexpr const char* kClassName = "VcoConfigTableVcoConfigTable";
  static constexpr Versions kVersions = onlyVersion(4);

  VcoConfigTableTable table;

  static constexpr auto describe() noexcept { return fields(&VcoConfigTableVcoConfigTable::table); }
};

}  // namespace CalDataC

// The declarations run in the same nesting order as the definitions in the matching .cpp.
CALDATA_DECLARE_RECORD(CalDataC::VcoConfigTableFreqTable)
CALDATA_DECLARE_RECORD(CalDataC::VcoConfigTableResponse)
CALDATA_DECLARE_RECORD(CalDataC::VcoConfigTableBand)
CALDATA_DECLARE_RECORD(CalDataC::VcoConfigTableTable)
CALDATA_DECLARE_RECORD(CalDataC::VcoConfigTableVcoConfigTable)
