// The RF and LO gain configuration tables share their band shape: a number,
// a grid and one responses record whose grid is stored in single precision
// and held in double precision. Names gives the band's class name.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct GainConfigTablesResponses : Record<GainConfigTablesResponses> {
  static constexpr const char* kClassName = "GainConfigTablesResponses";

  std::vector<double> values;
  // f32[,], widened when read, narrowed to the nearest f32 when written;
  // emptied when the read has stopped before it.
  Grid<double> grid;

  static constexpr auto describe() noexcept {
    return fields(&GainConfigTablesResponses::values,
                  zeroedWhenStopped(storedAs<float>(&GainConfigTablesResponses::grid)));
  }
};

template <class Names>
struct GainConfigTablesBand : Record<GainConfigTablesBand<Names>> {
  static constexpr const char* kClassName = Names::kBand;

  double value = 0;
  Grid<double> grid;
  GainConfigTablesResponses responses;

  static constexpr auto describe() noexcept {
    return fields(&GainConfigTablesBand::value, &GainConfigTablesBand::grid, &GainConfigTablesBand::responses);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::GainConfigTablesResponses)
