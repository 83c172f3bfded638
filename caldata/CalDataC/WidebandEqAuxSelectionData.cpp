/*
 * Writes the auxiliary selection groups: each group as a count of 2-D arrays, then every array
 * through the shared record-grid writer.
 */
#include "caldata/CalDataC/WidebandEqAuxSelectionData.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::WidebandEqAuxSelectionData)

void CalDataC::WidebandEqAuxSelectionData::writeSelectionGrid(const Grid<WidebandEqAuxSelectionEntry>& grid,
                                                              tDataWriter& writer, tStatus& status) {
  writeRecordGrid(grid, writer, status);
}

void CalDataC::WidebandEqAuxSelectionData::writeGroup(const std::vector<Grid<WidebandEqAuxSelectionEntry>>& group,
                                                      tDataWriter& writer, tStatus& status) {
  // The writer is bound at compile time, and a held error stops the remaining grids of the group.
  writeElements<&WidebandEqAuxSelectionData::writeSelectionGrid>(group, writer, status);
}
