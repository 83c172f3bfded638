/*
 * Implements the shared parse and write steps of typed items through type-erased function
 * pointers. deserializeRecord reads the record once from the held bytes, maps any failure to a
 * data-invalid or software-fault error, and drops the bytes only on full success. serializeRecord
 * copies the held bytes while the item is unparsed; otherwise it writes the record into a fresh
 * buffer.
 */
#include "dataserver/DataServer/CalDataStructWrapper.h"

#include <string>

#include "dataserver/DataServer/DataServerErrors.h"
#include "status/errors/Exception.h"

namespace SdiDataServer {

namespace {

// Where the item's read failures are reported from: the typed item's own
// source, as every reader of these codes knows it.
constexpr vqerr::ErrorLocation kItemUnreadableLocation{"DataServer/CalDataStructWrapper", 86,
                                                       "internal_sdi_hal24u",
                                                       "vqmxl::kErrorEEPROMDataInvalid"};
constexpr vqerr::ErrorLocation kItemLeftOverLocation{"DataServer/CalDataStructWrapper", 94,
                                                     "internal_sdi_hal24u", "vqmxl::kErrorSoftwareFault"};

[[noreturn]] void throwUnreadable(const ConfigData& item) {
  const int32_t type = item.classType();
  vqerr::throwWithItems(vqmxl::kErrorEEPROMDataInvalid, &kItemUnreadableLocation,
                        [&](vqerr::ElaborationWriter writer) {
                          writer = writer.addElaboration("unknown failure at device data deserialization.")
                                       .addUsageInt32("DataType", type);
                          // Made once the code is set: without memory for it
                          // the elaboration ends here.
                          const std::string key = item.uid().toString();
                          writer.addUsageString("key", key.c_str());
                        });
}

[[noreturn]] void throwLeftOver(uint64_t count) {
  vqerr::throwWithItems(vqmxl::kErrorSoftwareFault, &kItemLeftOverLocation,
                        [count](vqerr::ElaborationWriter writer) {
                          writer.addElaboration("unexpected remaining data after deserialization: bytes")
                              .addUsageUInt64("kUsageTypeValue", count);
                        });
}

}  // namespace

void TypedConfigData::deserializeRecord(void* record, RecordReader read) {
  // An item already parsed, whether read before or built from a record, is not read again.
  if (parsed_) {
    return;
  }
  sdiSerialization::tDataReader reader(bytes_.data(), bytes_.length());
  try {
    read(record, reader);
  } catch (...) {  // running out of memory too: the stored bytes did not read
    throwUnreadable(*this);
  }
  // This check sits outside the try, so the left-over error keeps its own code rather than
  // becoming kErrorEEPROMDataInvalid. Example: if the record reads 7 of 10 held bytes, the error
  // carries 3.
  if (reader.remaining() != 0) {
    throwLeftOver(reader.remaining());
  }
  // Swapping with an empty local frees the held bytes when that local goes out of scope. parsed_
  // is set last, so any throw above leaves the item unparsed.
  sdihal::nVQAPAL000::tBasicString released;
  bytes_.swap(released);
  parsed_ = true;
}

void TypedConfigData::serializeRecord(const void* record, uint64_t recordSize, RecordWriter write,
                                      sdihal::nVQAPAL000::tBasicString& output) const {
  if (!parsed_) {
    output.assignBytes(bytes_.data(), bytes_.length());
    return;
  }
  nVQAPALS100::tStatus status;
  // The buffer is created with recordSize and a status whose failure is thrown before the record
  // is written.
  sdihal::nVQAPAL000::tVector<char> written(recordSize, status);
  vqerr::throwIfFailed(status);  // the vector's own -52000
  sdiSerialization::tDataWriter::OutputHolder holder{&written};
  sdiSerialization::tDataWriter writer(holder);
  write(record, writer);
  output.assignBytes(written.data(), written.size());
}

}  // namespace SdiDataServer
