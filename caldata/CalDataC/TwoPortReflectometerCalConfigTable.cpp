/*
 * Defines the two-port reflectometer configuration record and writes each frequency entry field by
 * field. Its correction grid goes through the record grid writer.
 */
#include "caldata/CalDataC/TwoPortReflectometerCalConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::TwoPortReflectometerCalConfigTable)

void CalDataC::TwoPortReflectometerCalConfigTable::writeNestedEntry(const Entry& entry, tDataWriter& writer,
                                                                   tStatus& status) {
  writer.writeScalar(entry.frequency, status);
  writer.writeArray(entry.values, status);
  // The grid's elements are Correction structs, not numbers, so they go through writeRecordGrid.
  writeRecordGrid(entry.corrections, writer, status);
}
