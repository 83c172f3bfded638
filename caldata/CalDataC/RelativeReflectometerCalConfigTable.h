// Relative reflectometer calibration configuration: the cascade, a name,
// the bands, a single-precision number and a 128-bit value.
#pragma once
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/ReflectometerTableShapes.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct RelativeReflectometerCalConfigTableBand : Record<RelativeReflectometerCalConfigTableBand> {
  static constexpr const char* kClassName = "RelativeReflectometerCalConfigTableBand";

  // {str, {f64, f64}[,], {f64, f64}[], f64[,], f64[,]}
  struct Path {
    String name;
    Grid<DoublePair> pairGrid;
    std::vector<DoublePair> pairs;
    Grid<double> firstGrid;
    Grid<double> secondGrid;

    static constexpr auto describe() noexcept {
      return fields(&Path::name, &Path::pairGrid, &Path::pairs, &Path::firstGrid, &Path::secondGrid);
    }
  };

  double frequency = 0;
  std::vector<double> values;
  std::vector<Path> paths;

  static constexpr auto describe() noexcept {
    return fields(&RelativeReflectometerCalConfigTableBand::frequency, &RelativeReflectometerCalConfigTableBand::values,
                  &RelativeReflectometerCalConfigTableBand::paths);
  }
};

struct RelativeReflectometerCalConfigTableName {
  static constexpr const char* kClassName = "RelativeReflectometerCalConfigTable";
};
// The reflectometer configuration table shape, whose entries are the bands.
using RelativeReflectometerCalConfigTable =
    ReflectometerConfigTableOf<RelativeReflectometerCalConfigTableName, RelativeReflectometerCalConfigTableBand>;

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::RelativeReflectometerCalConfigTableBand)
CALDATA_DECLARE_RECORD(CalDataC::RelativeReflectometerCalConfigTable)
