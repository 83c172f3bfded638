/*
 * Defines the mismatch record and writes one path entry field by field, for the element writer
 * that Path::describe() names.
 */
#include "caldata/CalDataC/MismatchConfigTable.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::MismatchConfigTable)

void CalDataC::MismatchConfigTable::writeInnerEntry(const Entry& entry, tDataWriter& writer, tStatus& status) {
  // Frequency first, then the value list, then the named corrections.
  writer.writeScalar(entry.frequency, status);
  writer.writeArray(entry.values, status);
  CodecFor<std::vector<NamedCorrections>>::write(entry.items, writer, status);
}
