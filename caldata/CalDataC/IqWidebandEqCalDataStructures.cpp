#include "caldata/CalDataC/IqWidebandEqCalDataStructures.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::IqWidebandEqCalDataStructures)

namespace CalDataC {

void IqWidebandEqCalDataStructures::writeValueFlagPairs(const IqWidebandEqCalBand& band, tDataWriter& writer,
                                                        tStatus& status) {
  writer.writeScalar(band.first, status);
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
  writer.writeCount(band.lists.size(), status);
  for (size_t k = 0; k < band.lists.size() && status.isNotError(); ++k) {
    writeDoubleListElement(band.lists[k], writer, status);
  }
  writer.writeArray(band.values, status);
  writer.writeCount(band.filterGrids.size(), status);
  for (size_t k = 0; k < band.filterGrids.size() && status.isNotError(); ++k) {
    writeNested2dArray(band.filterGrids[k], writer, status);
  }
}

}  // namespace CalDataC
