/*
 * Instantiates the ten nested records that the receive and transmit measurement tables are built
 * from. Also defines the writer for grids of their frequency-offset arrays.
 */
#include "caldata/CalDataC/WidebandEqMeasTables.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTablesGainStates)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTablesSettings)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTablesSettingsSubset)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTablesMeasurementParameters)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTablesFreqResponseParameters)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTablesImpairmentParameters)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTablesFilterParameters)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTablesMeasurements)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTablesFrequencyOffsetsArray)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqMeasTablesResponse)

template <>
void sdiSerialization::tDataWriter::write2dArray<CalDataC::WidebandEqMeasTablesFrequencyOffsetsArray>(
    const std::vector<std::vector<CalDataC::WidebandEqMeasTablesFrequencyOffsetsArray>>& rows,
    nVQAPALS100::tStatus& status) noexcept {
  // After the row and column counts, each cell is written row by row, as a record through its
  // fields.
  CalDataC::writeRecordGrid(rows, *this, status);
}
