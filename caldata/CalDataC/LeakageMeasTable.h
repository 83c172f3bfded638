// Leakage measurements: one table of bands, each with its settings records,
// a grid of additional settings, two lists and a grid of leakage records.
// The response records here are also held by the bands of the RF input and
// RF output leakage tables.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/CalTableElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// One settings entry made of four double lists; a band holds a vector of these entries.
struct LeakageMeasTableSettings : Record<LeakageMeasTableSettings> {
  static constexpr const char* kClassName = "LeakageMeasTableSettings";

  std::vector<double> v0;
  std::vector<double> v1;
  std::vector<double> v2;
  std::vector<double> v3;

  // The member pointers given to fields() set the order in which the lists are stored, so
  // reordering them changes the layout that is read and written.
  static constexpr auto describe() noexcept {
    return fields(&LeakageMeasTableSettings::v0, &LeakageMeasTableSettings::v1, &LeakageMeasTableSettings::v2,
                  &LeakageMeasTableSettings::v3);
  }
};

// Unlike the settings above, this holds three scalar doubles, and it is used as the cell type of a
// band's grid.
struct LeakageMeasTableAdditionalSettings : Record<LeakageMeasTableAdditionalSettings> {
  static constexpr const char* kClassName = "LeakageMeasTableAdditionalSettings";

  double v0 = 0;
  double v1 = 0;
  double v2 = 0;

  static constexpr auto describe() noexcept {
    return fields(&LeakageMeasTableAdditionalSettings::v0, &LeakageMeasTableAdditionalSettings::v1,
                  &LeakageMeasTableAdditionalSettings::v2);
  }
};

// Carries only the class-name text. PairListRecord takes its name from this type, so leakage and
// measurement lists share one layout but keep distinct class names.
struct LeakageMeasTableLeakageName {
  static constexpr const char* kClassName = "LeakageMeasTableLeakage";
};
// {f64, f64}[]
using LeakageMeasTableLeakage = PairListRecord<LeakageMeasTableLeakageName>;

struct LeakageMeasTableMeasurementName {
  static constexpr const char* kClassName = "LeakageMeasTableMeasurement";
};
// {f64, f64}[]
using LeakageMeasTableMeasurement = PairListRecord<LeakageMeasTableMeasurementName>;

// A response is a frequency list followed by a grid whose cells are each a list of {f64, f64}
// pairs.
struct LeakageMeasTableResponse : Record<LeakageMeasTableResponse> {
  static constexpr const char* kClassName = "LeakageMeasTableResponse";

  std::vector<double> frequencies;
  // Each cell is a whole pair list, so neighbouring cells can hold different numbers of pairs.
  Grid<LeakageMeasTableMeasurement> measurements;

  static constexpr auto describe() noexcept {
    return fields(&LeakageMeasTableResponse::frequencies, &LeakageMeasTableResponse::measurements);
  }
};

struct LeakageMeasTableBand : Record<LeakageMeasTableBand> {
  static constexpr const char* kClassName = "LeakageMeasTableBand";

  std::vector<LeakageMeasTableSettings> settings;
  Grid<LeakageMeasTableAdditionalSettings> additionalSettings;
  std::vector<double> first;
  std::vector<double> second;
  // Like the measurements grid, each cell is a pair list, here under the LeakageMeasTableLeakage
  // name.
  Grid<LeakageMeasTableLeakage> leakage;

  static constexpr auto describe() noexcept {
    return fields(&LeakageMeasTableBand::settings, &LeakageMeasTableBand::additionalSettings,
                  &LeakageMeasTableBand::first, &LeakageMeasTableBand::second, &LeakageMeasTableBand::leakage);
  }
};

// The table body: three 16-bit words, a signed offset and a count, then the bands, then a closing
// double and a 128-bit stamp.
struct LeakageMeasTableTable : Record<LeakageMeasTableTable> {
  static constexpr const char* kClassName = "LeakageMeasTableTable";

  uint16_t w0 = 0;
  uint16_t w1 = 0;
  uint16_t w2 = 0;
  int32_t offset = 0;
  // count is stored as a field in its own right and is not derived from bands here.
  uint32_t count = 0;
  std::vector<LeakageMeasTableBand> bands;
  double value = 0;
  // Starts value-initialized, and it is stored after value as the last field of the table.
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&LeakageMeasTableTable::w0, &LeakageMeasTableTable::w1, &LeakageMeasTableTable::w2,
                  &LeakageMeasTableTable::offset, &LeakageMeasTableTable::count, &LeakageMeasTableTable::bands,
                  &LeakageMeasTableTable::value, &LeakageMeasTableTable::stamp);
  }
};

// The only type in this header that derives TopLevelRecord and carries kVersions. Its body is the
// single table member.
struct LeakageMeasTable : TopLevelRecord<LeakageMeasTable> {
  static constexpr const char* kClassName = "LeakageMeasTable";
  // The version set names version 1 alone.
  static constexpr Versions kVersions = onlyVersion(1);

  LeakageMeasTableTable table;

  static constexpr auto describe() noexcept { return fields(&LeakageMeasTable::table); }
};

}  // namespace CalDataC

// Each declaration here has a CALDATA_DEFINE_RECORD counterpart in LeakageMeasTable.cpp, so adding
// a record type needs both lines.
CALDATA_DECLARE_RECORD(CalDataC::LeakageMeasTableSettings)
CALDATA_DECLARE_RECORD(CalDataC::LeakageMeasTableAdditionalSettings)
CALDATA_DECLARE_RECORD(CalDataC::LeakageMeasTableLeakage)
CALDATA_DECLARE_RECORD(CalDataC::LeakageMeasTableMeasurement)
CALDATA_DECLARE_RECORD(CalDataC::LeakageMeasTableResponse)
CALDATA_DECLARE_RECORD(CalDataC::LeakageMeasTableBand)
CALDATA_DECLARE_RECORD(CalDataC::LeakageMeasTableTable)
CALDATA_DECLARE_RECORD(CalDataC::LeakageMeasTable)
