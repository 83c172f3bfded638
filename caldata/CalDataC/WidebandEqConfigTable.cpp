/*
 * Instantiates the five configuration-table records and defines how a filter grid and its two
 * values are written.
 */
#include "caldata/CalDataC/WidebandEqConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::WidebandEqConfigTableFilter)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqConfigTableStates)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqConfigTableBand)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqConfigTableTable)
CALDATA_DEFINE_RECORD(CalDataC::WidebandEqConfigTable)

template <>
void sdiSerialization::tDataWriter::write2dArray<CalDataC::WidebandEqConfigTableFilter>(
    const CalDataC::EqFilterGrid<CalDataC::WidebandEqConfigTableFilter>& group, nVQAPALS100::tStatus& status) noexcept {
  // The grid comes first, then first and second, matching the describe() order of EqFilterGrid so
  // that reads line up.
  CalDataC::writeRecordGrid(group.filters, *this, status);
  writeScalar(group.first, status);
  writeScalar(group.second, status);
}
