// The typed configuration-data item: the item's stored bytes until first
// use, then its record T parsed from them. An item that is never parsed is
// written back byte for byte.
#pragma once
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "caldata/CalDataC/RawBytes.h"
#include "dataserver/DataServer/ConfigData.h"
#include "dataserver/DataServer/DataServerErrors.h"
#include "caldata/Serialization/DataSerializer.h"
#include "status/errors/Exception.h"

namespace SdiDataServer {

// Where the item's read failures are reported from: the typed item's own
// source, as every reader of these codes knows it.
inline constexpr vqerr::ErrorLocation kItemUnreadableLocation{"DataServer/CalDataStructWrapper", 86,
                                                              "internal_sdi_hal24u",
                                                              "vqmxl::kErrorEEPROMDataInvalid"};
inline constexpr vqerr::ErrorLocation kItemLeftOverLocation{"DataServer/CalDataStructWrapper", 94,
                                                            "internal_sdi_hal24u", "vqmxl::kErrorSoftwareFault"};

template <class T>
class CalDataStructWrapper : public ConfigData {
 public:
  using ConfigData::ConfigData;
  // An item made from a record in hand rather than from stored bytes: it is
  // parsed already, and serializing writes the record.
  CalDataStructWrapper(const ConfigDataType& classType, const ConfigDataUID& uid, uint16_t dataInstance, T record)
      : ConfigData(classType, uid, dataInstance, nullptr, 0), record_(std::move(record)) {
    parsed_ = true;
  }

  bool isRawBytes() const noexcept override { return std::is_base_of_v<CalDataC::RawBytesBase, T>; }

  // Reads T from the stored bytes unless that was done. A record that does
  // not read, for whatever reason (memory running out included), is
  // kErrorEEPROMDataInvalid, bytes left over kErrorSoftwareFault; either way
  // the item keeps its bytes and stays unparsed, and the record keeps what
  // the read stored in it (the next call reads again from the first byte).
  // On success the bytes are released.
  void deserialize() override;

  // Unparsed: the stored bytes unchanged (none when they could not be held
  // when the item was made). Parsed: T written big-endian. A copy into
  // output that cannot be held sets output's failed flag, which the caller
  // checks.
  void serialize(sdihal::nVQAPAL000::tBasicString& output) const override;

  T& data() noexcept { return record_; }
  const T& data() const noexcept { return record_; }

 private:
  [[noreturn]] void throwUnreadable() const;
  [[noreturn]] void throwLeftOver(uint64_t count) const;

  T record_;
};

template <class T>
void CalDataStructWrapper<T>::deserialize() {
  if (parsed_) {
    return;
  }
  sdiSerialization::tDataReader reader(bytes_.data(), bytes_.length());
  try {
    record_.read(reader);
  } catch (...) {  // running out of memory too: the stored bytes did not read
    throwUnreadable();
  }
  if (reader.remaining() != 0) {
    throwLeftOver(reader.remaining());
  }
  sdihal::nVQAPAL000::tBasicString released;
  bytes_.swap(released);
  parsed_ = true;
}

template <class T>
void CalDataStructWrapper<T>::serialize(sdihal::nVQAPAL000::tBasicString& output) const {
  if (!parsed_) {
    output.assignBytes(bytes_.data(), bytes_.length());
    return;
  }
  nVQAPALS100::tStatus status;
  sdihal::nVQAPAL000::tVector<char> written(sizeof(T), status);
  vqerr::throwIfFailed(status);  // the vector's own -52000
  sdiSerialization::tDataWriter::OutputHolder holder{&written};
  sdiSerialization::tDataWriter writer(holder);
  record_.write(writer);
  output.assignBytes(written.data(), written.size());
}

template <class T>
void CalDataStructWrapper<T>::throwUnreadable() const {
  const std::string key = uid().toString();
  const int32_t type = classType();
  vqerr::throwWithItems(vqmxl::kErrorEEPROMDataInvalid, &kItemUnreadableLocation,
                        [&](vqerr::ElaborationWriter writer) {
                          writer.addElaboration("unknown failure at device data deserialization.")
                              .addUsageInt32("DataType", type)
                              .addUsageString("key", key.c_str());
                        });
}

template <class T>
void CalDataStructWrapper<T>::throwLeftOver(uint64_t count) const {
  vqerr::throwWithItems(vqmxl::kErrorSoftwareFault, &kItemLeftOverLocation,
                        [count](vqerr::ElaborationWriter writer) {
                          writer.addElaboration("unexpected remaining data after deserialization: bytes")
                              .addUsageUInt64("kUsageTypeValue", count);
                        });
}

}  // namespace SdiDataServer
