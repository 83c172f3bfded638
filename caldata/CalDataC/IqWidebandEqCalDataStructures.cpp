/*
 * Defines the record and the writers that lay out one band field by field. writeBand writes the
 * value-and-flag pairs, then each list through writeElements, then the f64 array, then each filter
 * grid, and each grid writes its filters by the grid rule before its two doubles.
 */
#include "caldata/CalDataC/IqWidebandEqCalDataStructures.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::IqWidebandEqCalDataStructures)

namespace CalDataC {

void IqWidebandEqCalDataStructures::writeValueFlagPairs(const IqWidebandEqCalBand& band, tDataWriter& writer,
                                                        tStatus& status) {
  writer.writeScalar(band.first, status);
  // A flag becomes one byte, 1 for true and 0 for false, placed between the two doubles.
  writer.appendByte(band.firstFlag ? 1 : 0, status);
  writer.writeScalar(band.second, status);
  writer.appendByte(band.secondFlag ? 1 : 0, status);
}

void IqWidebandEqCalDataStructures::writeDoubleListElement(const std::vector<double>& list, tDataWriter& writer,
                                                           tStatus& status) {
  writer.writeArray(list, status);
}

void IqWidebandEqCalDataStructures::writeNested2dArray(const IqWidebandEqFilterGrid& grid, tDataWriter& writer,
                                                       tStatus& status) {
  writeRecordGrid(grid.filters, writer, status);
  writer.writeScalar(grid.first, status);
  writer.writeScalar(grid.second, status);
}

void IqWidebandEqCalDataStructures::writeBand(const IqWidebandEqCalBand& band, tDataWriter& writer,
                                              tStatus& status) {
  writeValueFlagPairs(band, writer, status);
  // The element writer is passed as a template argument, so each list goes through
  // writeDoubleListElement.
  writeElements<&IqWidebandEqCalDataStructures::writeDoubleListElement>(band.lists, writer, status);
  writer.writeArray(band.values, status);
  writeElements<&IqWidebandEqCalDataStructures::writeNested2dArray>(band.filterGrids, writer, status);
}

}  // namespace CalDataC
