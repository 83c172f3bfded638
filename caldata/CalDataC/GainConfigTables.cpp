/*
 * Defines the responses record and its grid field: read takes a single-precision grid and widens
 * it into the owner's double grid, write narrows it through StoredAs.
 */
#include "caldata/CalDataC/GainConfigTables.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::GainConfigTablesResponses)

namespace CalDataC {

void GainConfigTablesResponses::GridField::read(GainConfigTablesResponses& owner, tDataReader& reader,
                                                tStatus& status) const {
  Grid<float> stored;
  CodecFor<Grid<float>>::read(stored, reader, status);
  Grid<double>& grid = owner.*member;
  // Resizing to the stored row count drops any extra rows the owner held before each row is
  // reassigned.
  grid.resize(stored.size());
  for (size_t r = 0; r < stored.size(); ++r) {
    grid[r].assign(stored[r].begin(), stored[r].end());
  }
}

void GainConfigTablesResponses::GridField::write(const GainConfigTablesResponses& owner, tDataWriter& writer,
                                                 tStatus& status) const {
  StoredAs<float, Grid<double>>::write(owner.*member, writer, status);
}

}  // namespace CalDataC
