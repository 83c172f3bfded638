// The IQ impairments configuration table: bands with their settings,
// measurement and filter parameters and a response of two 2-D arrays.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/BandTableFamily.h"
#include "caldata/CalDataC/Settings.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// Supplies the class names for the template-made records below (filter parameters, Q corrections,
// band, table and top-level record) and a version number.
struct IqImpairmentsConfigTableNames {
  // Class name of the top-level record.
  static constexpr const char* kRecord = "IqImpairmentsConfigTableIqImpairmentsConfigTable";
  // Class names of the table, band, filter parameters and Q corrections records made from the
  // templates.
  static constexpr const char* kTable = "IqImpairmentsConfigTableTable";
  static constexpr const char* kBand = "IqImpairmentsConfigTableBand";
  static constexpr const char* kFilterParameters = "IqImpairmentsConfigTableFilterParameters";
  static constexpr const char* kQCorrections = "IqImpairmentsConfigTableQCorrections";
  // Version number handed to the templates through this struct.
  static constexpr uint8_t kVersion = 1;
};

using IqImpairmentsConfigTableFilterParameters = BandFilterParameters<IqImpairmentsConfigTableNames>;
using IqImpairmentsConfigTableQCorrections = BandQCorrections<IqImpairmentsConfigTableNames>;

// A nested record, not a top-level one: a word, three doubles and a list, stored in that order.
struct IqImpairmentsConfigTableMeasurmentParameter : Record<IqImpairmentsConfigTableMeasurmentParameter> {
  static constexpr const char* kClassName = "IqImpairmentsConfigTableMeasurmentParameter";

  // Stored first, before the three doubles.
  uint32_t word = 0;
  double first = 0;
  double second = 0;
  double third = 0;
  std::vector<double> values;

  static constexpr auto describe() noexcept {
    using M = IqImpairmentsConfigTableMeasurmentParameter;
    return fields(&M::word, &M::first, &M::second, &M::third, &M::values);
  }
};

using IqImpairmentsConfigTableResponseEntry = BandResponseEntry;

// A nested record: three doubles, then two grids.
struct IqImpairmentsConfigTableResponse : Record<IqImpairmentsConfigTableResponse> {
  static constexpr const char* kClassName = "IqImpairmentsConfigTableResponse";

  double first = 0;
  double second = 0;
  double third = 0;
  // Every cell a list of corrections with its own count.
  Grid<std::vector<IqImpairmentsConfigTableQCorrections>> corrections;
  // One response entry per grid cell, using the shared BandResponseEntry.
  Grid<IqImpairmentsConfigTableResponseEntry> responses;

  static constexpr auto describe() noexcept {
    using R = IqImpairmentsConfigTableResponse;
    // Stored order is the three doubles, the correction grid, then the response grid.
    return fields(&R::first, &R::second, &R::third, &R::corrections, &R::responses);
  }
};

using IqImpairmentsConfigTableBand = BandOfTable<IqImpairmentsConfigTableNames, Settings,
                                                 IqImpairmentsConfigTableMeasurmentParameter,
                                                 IqImpairmentsConfigTableResponse>;
using IqImpairmentsConfigTableTable = BandTable<IqImpairmentsConfigTableNames, IqImpairmentsConfigTableBand>;
using IqImpairmentsConfigTableIqImpairmentsConfigTable =
    BandTableRecord<IqImpairmentsConfigTableNames, IqImpairmentsConfigTableTable>;

}  // namespace CalDataC

// Every template-made type and each nested record is declared to the record macros, from the
// innermost pieces up to the top-level record.
CALDATA_DECLARE_RECORD(CalDataC::IqImpairmentsConfigTableFilterParameters)
CALDATA_DECLARE_RECORD(CalDataC::IqImpairmentsConfigTableQCorrections)
CALDATA_DECLARE_RECORD(CalDataC::IqImpairmentsConfigTableMeasurmentParameter)
CALDATA_DECLARE_RECORD(CalDataC::IqImpairmentsConfigTableResponse)
CALDATA_DECLARE_RECORD(CalDataC::IqImpairmentsConfigTableBand)
CALDATA_DECLARE_RECORD(CalDataC::IqImpairmentsConfigTableTable)
CALDATA_DECLARE_RECORD(CalDataC::IqImpairmentsConfigTableIqImpairmentsConfigTable)
