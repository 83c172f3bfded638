// The RF and LO gain configuration tables share their band shape: a number,
// a grid and one responses record whose grid is stored in single precision
// and held in double precision. Names gives the band's class name.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct GainConfigTablesResponses : Record<GainConfigTablesResponses> {
  static constexpr const char* kClassName = "GainConfigTablesResponses";

  // The f32[,] grid, read whole into a grid of f32 and then taken over row
  // by row, widened: the held grid always ends with the rows of that read
  // (none when the input ended before its counts, or an error came before
  // it). Written narrowed to the nearest f32.
  struct GridField {
    struct Codec {
      static constexpr uint64_t kMinimumSize = 8;
    };
    static constexpr bool kReadsWhenStopped = true;
    Grid<double> GainConfigTablesResponses::*member;

    void read(GainConfigTablesResponses& owner, tDataReader& reader, tStatus& status) const;
    void write(const GainConfigTablesResponses& owner, tDataWriter& writer, tStatus& status) const;
  };

  std::vector<double> values;
  // f32[,], widened when read, narrowed to the nearest f32 when written.
  Grid<double> grid;

  static constexpr auto describe() noexcept {
    return fields(&GainConfigTablesResponses::values, GridField{&GainConfigTablesResponses::grid});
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
