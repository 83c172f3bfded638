// S-parameter configuration: a list of identifiers, the bands (each with its
// response of S-parameter data), a number, a 128-bit value and a grid.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// Eight numbers, stored one after the other, held as four pairs.
struct SParamsConfigTableData : Record<SParamsConfigTableData> {
  static constexpr const char* kClassName = "SParamsConfigTableData";

  // The pairs are listed s11, s12, s21, s22, so the eight stored numbers run pair by pair in that
  // order.
  DoublePair s11;
  DoublePair s12;
  DoublePair s21;
  DoublePair s22;

  static constexpr auto describe() noexcept {
    return fields(&SParamsConfigTableData::s11, &SParamsConfigTableData::s12, &SParamsConfigTableData::s21,
                  &SParamsConfigTableData::s22);
  }
};

// A frequency list followed by a 2-D grid of Data records; nothing here ties the grid's extents to
// the number of frequencies, and a 2-by-3 grid holds six Data records, so 48 numbers.
struct SParamsConfigTableResponse : Record<SParamsConfigTableResponse> {
  static constexpr const char* kClassName = "SParamsConfigTableResponse";

  std::vector<double> frequencies;
  Grid<SParamsConfigTableData> data;

  static constexpr auto describe() noexcept {
    return fields(&SParamsConfigTableResponse::frequencies, &SParamsConfigTableResponse::data);
  }
};

// Band: one frequency, an identifier list, a grid of numbers and the response; it is the band type
// handed to IdsBandsTable, as RfGainAtOffsetConfigTable's Band is.
struct SParamsConfigTableBand : Record<SParamsConfigTableBand> {
  static constexpr const char* kClassName = "SParamsConfigTableBand";

  double frequency = 0;
  std::vector<uint32_t> ids;
  Grid<double> grid;
  SParamsConfigTableResponse response;

  static constexpr auto describe() noexcept {
    return fields(&SParamsConfigTableBand::frequency, &SParamsConfigTableBand::ids, &SParamsConfigTableBand::grid,
                  &SParamsConfigTableBand::response);
  }
};

// Top-level record whose one member is the IdsBandsTable below; kVersions comes from
// onlyVersion(1).
struct SParamsConfigTableSParamsConfigTable : TopLevelRecord<SParamsConfigTableSParamsConfigTable> {
  static constexpr const char* kClassName = "SParamsConfigTableSParamsConfigTable";
  static constexpr Versions kVersions = onlyVersion(1);

  // {u32[], SParamsConfigTableBand[], f64, x128, f64[,]}
  using Table = IdsBandsTable<SParamsConfigTableBand>;

  Table table;

  static constexpr auto describe() noexcept { return fields(&SParamsConfigTableSParamsConfigTable::table); }
};

}  // namespace CalDataC

// Four declare lines, matched by four define lines in the .cpp; the Table alias has none of its
// own.
CALDATA_DECLARE_RECORD(CalDataC::SParamsConfigTableData)
CALDATA_DECLARE_RECORD(CalDataC::SParamsConfigTableResponse)
CALDATA_DECLARE_RECORD(CalDataC::SParamsConfigTableBand)
CALDATA_DECLARE_RECORD(CalDataC::SParamsConfigTableSParamsConfigTable)
