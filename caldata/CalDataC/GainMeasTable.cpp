/*
 * Expands the seven gain measurement record definitions and specializes write2dArray so grids of
 * additional settings go through writeRecordGrid.
 */
#include "caldata/CalDataC/GainMeasTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::GainMeasTableSettings)
CALDATA_DEFINE_RECORD(CalDataC::GainMeasTableAdditionalSettings)
CALDATA_DEFINE_RECORD(CalDataC::GainMeasTableResponses)
CALDATA_DEFINE_RECORD(CalDataC::GainMeasTablesMeasurements)
CALDATA_DEFINE_RECORD(CalDataC::GainMeasTableBand)
CALDATA_DEFINE_RECORD(CalDataC::GainMeasTableTable)
CALDATA_DEFINE_RECORD(CalDataC::GainMeasTable)

template <>
void sdiSerialization::tDataWriter::write2dArray<CalDataC::GainMeasTableAdditionalSettings>(
    const std::vector<std::vector<CalDataC::GainMeasTableAdditionalSettings>>& rows,
    nVQAPALS100::tStatus& status) noexcept {
  // Passes this writer itself, so the rows go to the same output.
  CalDataC::writeRecordGrid(rows, *this, status);
}
