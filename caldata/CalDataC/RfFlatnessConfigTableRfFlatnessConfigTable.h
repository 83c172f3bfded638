// RF flatness configuration: a table of bands, each with flatness settings,
// measurement parameters and a response whose values form a 3-D array.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// Flatness settings: four separate double lists, and nothing here ties their lengths together; a
// band holds a vector of these.
struct RfFlatnessConfigTableFlatnessSettings : Record<RfFlatnessConfigTableFlatnessSettings> {
  static constexpr const char* kClassName = "RfFlatnessConfigTableFlatnessSettings";

  std::vector<double> v0;
  std::vector<double> v1;
  std::vector<double> v2;
  std::vector<double> v3;

  static constexpr auto describe() noexcept {
    return fields(&RfFlatnessConfigTableFlatnessSettings::v0, &RfFlatnessConfigTableFlatnessSettings::v1,
                  &RfFlatnessConfigTableFlatnessSettings::v2, &RfFlatnessConfigTableFlatnessSettings::v3);
  }
};

// Measurement parameters of one band: an unsigned 32-bit id, three doubles and a trailing double
// list, in that element order.
struct RfFlatnessConfigTableMeasurementParameters : Record<RfFlatnessConfigTableMeasurementParameters> {
  static constexpr const char* kClassName = "RfFlatnessConfigTableMeasurementParameters";

  // Unsigned 32-bit, unlike the 16-bit id of the table.
  uint32_t id = 0;
  double first = 0;
  double second = 0;
  double third = 0;
  std::vector<double> values;

  static constexpr auto describe() noexcept {
    return fields(&RfFlatnessConfigTableMeasurementParameters::id, &RfFlatnessConfigTableMeasurementParameters::first,
                  &RfFlatnessConfigTableMeasurementParameters::second,
                  &RfFlatnessConfigTableMeasurementParameters::third,
                  &RfFlatnessConfigTableMeasurementParameters::values);
  }
};

// Response data: a scalar followed by a 3-D array, in that element order.
struct RfFlatnessConfigTableData : Record<RfFlatnessConfigTableData> {
  static constexpr const char* kClassName = "RfFlatnessConfigTableData";

  double value = 0;
  Grid3<double> values;  // planes of rows of values

  static constexpr auto describe() noexcept {
    return fields(&RfFlatnessConfigTableData::value, &RfFlatnessConfigTableData::values);
  }
};

// The response pairs a DoublePair with the data record; each band embeds exactly one.
struct RfFlatnessConfigTableResponse : Record<RfFlatnessConfigTableResponse> {
  static constexpr const char* kClassName = "RfFlatnessConfigTableResponse";

  DoublePair pair;
  RfFlatnessConfigTableData data;

  static constexpr auto describe() noexcept {
    return fields(&RfFlatnessConfigTableResponse::pair, &RfFlatnessConfigTableResponse::data);
  }
};

// One band: three unsigned 32-bit values, then a list of flatness settings, one parameters record
// and one response, in that element order.
struct RfFlatnessConfigTableBand : Record<RfFlatnessConfigTableBand> {
  static constexpr const char* kClassName = "RfFlatnessConfigTableBand";

  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t third = 0;
  // May be empty; each element is a full flatness-settings record.
  std::vector<RfFlatnessConfigTableFlatnessSettings> settings;
  RfFlatnessConfigTableMeasurementParameters parameters;
  RfFlatnessConfigTableResponse response;

  static constexpr auto describe() noexcept {
    return fields(&RfFlatnessConfigTableBand::first, &RfFlatnessConfigTableBand::second,
                  &RfFlatnessConfigTableBand::third, &RfFlatnessConfigTableBand::settings,
                  &RfFlatnessConfigTableBand::parameters, &RfFlatnessConfigTableBand::response);
  }
};

// Inner table; unlike the reflectometer tables, the 128-bit stamp is not the last element here,
// because the 2-D grid follows it.
struct RfFlatnessConfigTableTable : Record<RfFlatnessConfigTableTable> {
  static constexpr const char* kClassName = "RfFlatnessConfigTableTable";

  // 16-bit id, so its range is 0 to 65535.
  uint16_t id = 0;
  std::vector<RfFlatnessConfigTableBand> bands;
  double value = 0;
  uint128 stamp{};
  // Grid<double>, a 2-D array of doubles, written after stamp as the final element.
  Grid<double> grid;

  static constexpr auto describe() noexcept {
    return fields(&RfFlatnessConfigTableTable::id, &RfFlatnessConfigTableTable::bands,
                  &RfFlatnessConfigTableTable::value, &RfFlatnessConfigTableTable::stamp,
                  &RfFlatnessConfigTableTable::grid);
  }
};

// Top-level wrapper whose single member is the inner table.
struct RfFlatnessConfigTableRfFlatnessConfigTable : TopLevelRecord<RfFlatnessConfigTableRfFlatnessConfigTable> {
  static constexpr const char* kClassName = "RfFlatnessConfigTableRfFlatnessConfigTable";
  // Declares version 2 as the only version, whereas the other records in these files use version
  // 1.
  static constexpr Versions kVersions = onlyVersion(2);

  RfFlatnessConfigTableTable table;

  static constexpr auto describe() noexcept { return fields(&RfFlatnessConfigTableRfFlatnessConfigTable::table); }
};

}  // namespace CalDataC

// Each of the seven record types is declared here, the nested ones as well as the top-level
// wrapper.
CALDATA_DECLARE_RECORD(CalDataC::RfFlatnessConfigTableFlatnessSettings)
CALDATA_DECLARE_RECORD(CalDataC::RfFlatnessConfigTableMeasurementParameters)
CALDATA_DECLARE_RECORD(CalDataC::RfFlatnessConfigTableData)
CALDATA_DECLARE_RECORD(CalDataC::RfFlatnessConfigTableResponse)
CALDATA_DECLARE_RECORD(CalDataC::RfFlatnessConfigTableBand)
CALDATA_DECLARE_RECORD(CalDataC::RfFlatnessConfigTableTable)
CALDATA_DECLARE_RECORD(CalDataC::RfFlatnessConfigTableRfFlatnessConfigTable)
