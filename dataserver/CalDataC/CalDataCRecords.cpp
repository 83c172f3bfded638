/*
 * Reads and writes the store's own records field by field through a shared tStatus, in the same
 * order on both sides. Each record's read and write wraps its readFields or writeFields in a fresh
 * status and throws on failure. Partition and Redirect lead with a RevisionInfo header: it is
 * version-checked before the body is read, and it is refreshed on a copy when written. The
 * readFields methods of RevisionInfo, Uid, ConfigData, the group element, Partition and Redirect
 * return at once if the status already holds an error, so a nested record read after a failure
 * does nothing.
 */
#include "dataserver/CalDataC/CalDataCRecords.h"

#include <algorithm>

#include "status/errors/Exception.h"

namespace CalDataC {

using nVQAPALS100::tStatus;
using sdiSerialization::finishRecord;
using sdiSerialization::stopped;
using sdiSerialization::tDataReader;
using sdiSerialization::tDataWriter;

namespace {

constexpr const char* kComponent = "internal_sdi_hal24u";

// read and write of a record: its field reader or writer on a fresh status,
// whose error is thrown.
template <class Record>
void readRecord(Record& record, tDataReader& reader) {
  // A fresh status for each call means the read does not inherit an earlier failure of the caller;
  // throwIfFailed then turns a failed read into an exception.
  tStatus status;
  record.readFields(reader, status);
  vqerr::throwIfFailed(status);
}

template <class Record>
void writeRecord(const Record& record, tDataWriter& writer) {
  // Same shape as readRecord; the record is const, so writing never alters it.
  tStatus status;
  record.writeFields(writer, status);
  vqerr::throwIfFailed(status);
}

// Header of a top-level record and its version checks. Returns whether the
// fields are to be read.
bool readHeaderChecked(RevisionInfo& header, uint8_t oldestRead, uint8_t classVersion, tDataReader& reader,
                       tStatus& status) noexcept {
  // The header's own record is finished before any check; on a read error the checks are skipped
  // and false is returned.
  header.readFields(reader, status);
  finishRecord(status);
  if (status.isError()) {
    return false;
  }
  // Both checks run on the same status. Example with oldestRead 1 and classVersion 1: a stored
  // version of 0 fails as not supported, a stored minReadVersion of 2 fails as too new, and a
  // header of {1, 1, x} passes.
  header.checkVersionSupported(oldestRead, status);
  header.checkReadable(classVersion, status);
  return status.isNotError();
}

// The header of a top-level record as it is written: checked against this
// code's version and updated on a copy.
void writeHeaderUpdated(const RevisionInfo& header, uint8_t v, uint8_t r, uint8_t w, tDataWriter& writer,
                        tStatus& status) noexcept {
  // Nothing is written after an earlier error.
  if (status.isError()) {
    return;
  }
  // The write is refused with kErrorVersionTooNew when the stored minWriteVersion exceeds v,
  // before any byte of the header is written.
  header.checkWritable(v, status);
  if (status.isError()) {
    return;
  }
  // A copy is used because the header is const and writing must leave the record unchanged.
  // Example with v = r = w = 2 and stored {3, 1, 2}: the written header is {3, 2, 2}.
  RevisionInfo written;
  written.version = header.version;
  written.minReadVersion = header.minReadVersion;
  written.minWriteVersion = header.minWriteVersion;
  written.updateForWrite(v, r, w);
  written.writeFields(writer, status);
}

}  // namespace

// ---- RevisionInfo ----

void RevisionInfo::read(tDataReader& reader) { readRecord(*this, reader); }
void RevisionInfo::write(tDataWriter& writer) const { writeRecord(*this, writer); }

void RevisionInfo::readFields(tDataReader& reader, tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  // Three bytes, in the order writeFields writes them.
  version = reader.readU8(status);
  minReadVersion = reader.readU8(status);
  minWriteVersion = reader.readU8(status);
  finishRecord(status);
}

void RevisionInfo::writeFields(tDataWriter& writer, tStatus& status) const noexcept {
  writer.writeU8(version, status);
  writer.writeU8(minReadVersion, status);
  writer.writeU8(minWriteVersion, status);
}

void RevisionInfo::checkVersionSupported(uint8_t oldestRead, tStatus& status) const noexcept {
  if (version < oldestRead) {
    status.setCode(sdiSerialization::kErrorVersionNotSupported, kComponent, __FILE__, __LINE__);
  }
}

void RevisionInfo::checkReadable(uint8_t classVersion, tStatus& status) const noexcept {
  if (minReadVersion > classVersion) {
    status.setCode(sdiSerialization::kErrorVersionTooNew, kComponent, __FILE__, __LINE__);
  }
}

void RevisionInfo::checkWritable(uint8_t classVersion, tStatus& status) const noexcept {
  if (minWriteVersion > classVersion) {
    status.setCode(sdiSerialization::kErrorVersionTooNew, kComponent, __FILE__, __LINE__);
  }
}

// Example with v = r = w = 2: {1, 3, 0} becomes {2, 2, 2} and {3, 3, 3} becomes {3, 2, 3}, so
// minReadVersion can go down while the other two never decrease.
void RevisionInfo::updateForWrite(uint8_t v, uint8_t r, uint8_t w) noexcept {
  version = std::max(version, v);
  minReadVersion = r;
  minWriteVersion = std::max(minWriteVersion, w);
}

// ---- Uid ----

void Uid::read(tDataReader& reader) { readRecord(*this, reader); }
void Uid::write(tDataWriter& writer) const { writeRecord(*this, writer); }

void Uid::readFields(tDataReader& reader, tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  // id as 16 bits, then index as 8, matching Uid::kStoredSize = 3 bytes.
  id = reader.readU16(status);
  index = reader.readU8(status);
  finishRecord(status);
}

void Uid::writeFields(tDataWriter& writer, tStatus& status) const noexcept {
  writer.writeU16(id, status);
  writer.writeU8(index, status);
}

// ---- ConfigData (stored element) ----

void ConfigData::read(tDataReader& reader) { readRecord(*this, reader); }
void ConfigData::write(tDataWriter& writer) const { writeRecord(*this, writer); }

void ConfigData::readFields(tDataReader& reader, tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  // The field order matches writeFields: instance, priority, payload string, then the owner's Uid
  // with no header of its own; uid.readFields returns at once if an earlier field failed.
  dataInstance = reader.readU8(status);
  priority = reader.readU8(status);
  reader.readString(payload, status);
  uid.readFields(reader, status);
  finishRecord(status);
}

void ConfigData::writeFields(tDataWriter& writer, tStatus& status) const noexcept {
  writer.writeU8(dataInstance, status);
  writer.writeU8(priority, status);
  writer.writeString(payload, status);
  uid.writeFields(writer, status);
}

// ---- ConfigDataGroupElement ----

void ConfigDataGroupElement::read(tDataReader& reader) { readRecord(*this, reader); }
void ConfigDataGroupElement::write(tDataWriter& writer) const { writeRecord(*this, writer); }

void ConfigDataGroupElement::readFields(tDataReader& reader, tStatus& status) {
  if (status.isError()) {
    return;
  }
  reader.readString(className, status);
  // Each element takes at least ConfigData::kMinimumStoredSize = 1 + 1 + 4 + 3 = 9 bytes; the byte
  // block is read only when stopped reports false after the array.
  reader.readArray(elements, ConfigData::kMinimumStoredSize, status);
  if (!stopped(status)) {
    reader.readByteArray(byteBlock, status);
  }
  finishRecord(status);
}

void ConfigDataGroupElement::writeFields(tDataWriter& writer, tStatus& status) const noexcept {
  writer.writeString(className, status);
  writer.writeArray(elements, status);
  writer.writeByteArray(byteBlock, status);
}

// ---- Partition ----

void Partition::read(tDataReader& reader) { readRecord(*this, reader); }
void Partition::write(tDataWriter& writer) const { writeRecord(*this, writer); }

void Partition::readFields(tDataReader& reader, tStatus& status) {
  if (status.isError()) {
    return;
  }
  // The key belongs with the header: it is read before the version checks.
  header.readFields(reader, status);
  if (status.isNotError()) {
    // The key fields are read only when the header read cleanly, and they share the header's
    // finishRecord.
    key.partitionId = reader.readU32(status);
    reader.readString(key.text, status);
    reader.readString(key.containerPath, status);
  }
  finishRecord(status);
  if (status.isError()) {
    return;
  }
  // Both bounds are checked against kVersion 2: a stored version of 1 is not supported, and a
  // stored minReadVersion of 3 is too new. The groups are read only after both checks pass.
  header.checkVersionSupported(kVersion, status);
  header.checkReadable(kVersion, status);
  if (status.isError()) {
    return;
  }
  // Each group takes at least 4 + 4 + 4 = 12 bytes, per
  // ConfigDataGroupElement::kMinimumStoredSize.
  reader.readArray(groups, ConfigDataGroupElement::kMinimumStoredSize, status);
  if (!stopped(status)) {
    reader.readByteArray(byteBlock, status);
  }
  finishRecord(status);
}

void Partition::writeFields(tDataWriter& writer, tStatus& status) const noexcept {
  // The header is refreshed with kVersion for all three values; the key, groups and byte block
  // follow in the order readFields expects.
  writeHeaderUpdated(header, kVersion, kVersion, kVersion, writer, status);
  writer.writeU32(key.partitionId, status);
  writer.writeString(key.text, status);
  writer.writeString(key.containerPath, status);
  writer.writeArray(groups, status);
  writer.writeByteArray(byteBlock, status);
}

// ---- Redirect ----

void Redirect::Entry::readFields(tDataReader& reader, tStatus& status) noexcept {
  // The order, uid then className, matches writeFields; Entry::kMinimumStoredSize is 3 + 4 = 7
  // bytes.
  uid.readFields(reader, status);
  reader.readString(className, status);
}

void Redirect::Entry::writeFields(tDataWriter& writer, tStatus& status) const noexcept {
  uid.writeFields(writer, status);
  writer.writeString(className, status);
}

void Redirect::read(tDataReader& reader) { readRecord(*this, reader); }
void Redirect::write(tDataWriter& writer) const { writeRecord(*this, writer); }

void Redirect::readFields(tDataReader& reader, tStatus& status) {
  // kVersion 1 serves as both the oldest version read and the class version, so only headers with
  // a version of at least 1 and a minReadVersion of at most 1 reach the entries.
  if (status.isError() || !readHeaderChecked(header, kVersion, kVersion, reader, status)) {
    return;
  }
  reader.readArray(entries, Entry::kMinimumStoredSize, status);
  if (!stopped(status)) {
    reader.readByteArray(byteBlock, status);
  }
  finishRecord(status);
}

void Redirect::writeFields(tDataWriter& writer, tStatus& status) const noexcept {
  writeHeaderUpdated(header, kVersion, kVersion, kVersion, writer, status);
  writer.writeArray(entries, status);
  writer.writeByteArray(byteBlock, status);
}

}  // namespace CalDataC
