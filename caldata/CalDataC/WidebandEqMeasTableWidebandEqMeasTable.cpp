/*
 * Instantiates the ten measurement-table records and defines two grid writers. One is the
 * tDataWriter specialization for grids of frequency-offset arrays; the other is the response's
 * writer for each of its response grids.
 */
#include "caldata/CalDataC/WidebandEqMeasTableWidebandEqMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTableFilterParameters)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTableQCorrections)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTableSettings)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTableSettingsSubset)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTableMeasurmentParameter)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTableFrequencyOffsetsArray)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTableResponse)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTableBand)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTableTable)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTableWidebandEqMeasTable)

template <>
void sdiSerialization::tDataWriter::write2dArray<CalDataC::WidebandEqMeasTableFrequencyOffsetsArray>(
    const std::vector<std::vector<CalDataC::WidebandEqMeasTableFrequencyOffsetsArray>>& rows,
    nVQAPALS100::tStatus& status) noexcept {
  // The same row rule holds as for every Grid: a row shorter than the first refuses the whole
  // grid, and a longer one is cut.
  CalDataC::writeRecordGrid(rows, *this, status);
}

void CalDataC::WidebandEqMeasTableResponse::writeResponseGrid(const Grid<WidebandEqMeasTableResponseEntry>& grid,
                                                              tDataWriter& writer, tStatus& status) {
  // Called once per grid by writeElements, after the list's count has been written.
  writeRecordGrid(grid, writer, status);
}
