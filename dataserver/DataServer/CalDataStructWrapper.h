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

namespace SdiDataServer {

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
  // kErrorEEPROMDataInvalid, bytes left over kErrorSoftwareFault;
  // either way the item keeps its bytes and stays unparsed. On success the
  // bytes are released.
  void deserialize() override;

  // Unparsed: the stored bytes unchanged. Parsed: T written big-endian.
  void serialize(sdihal::nVQAPAL000::tBasicString& output) const override;

  T& data() noexcept { return record_; }
  const T& data() const noexcept { return record_; }

 private:
  // Back to a fresh record after a failed read; a described record has its
  // own, made in its source, which keeps what each item class instantiates
  // small.
  void resetRecord() {
    if constexpr (requires(T& record) { record.reset(); }) {
      record_.reset();
    } else {
      record_ = T();
    }
  }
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
    resetRecord();
    throwUnreadable();
  }
  if (reader.remaining() != 0) {
    resetRecord();
    throwLeftOver(reader.remaining());
  }
  sdihal::nVQAPAL000::tBasicString released;
  bytes_.swap(released);
  parsed_ = true;
}

template <class T>
void CalDataStructWrapper<T>::serialize(sdihal::nVQAPAL000::tBasicString& output) const {
  if (!parsed_) {
    if (bytes_.failed()) {
      SDI_THROW_MEMORY_FULL();
    }
    output.assignBytes(bytes_.data(), bytes_.length());
    return;
  }
  nVQAPALS100::tStatus status;
  sdihal::nVQAPAL000::tVector<char> written(sizeof(T), status);
  if (written.failed()) {
    SDI_THROW_MEMORY_FULL();
  }
  sdiSerialization::tDataWriter writer(written);
  record_.write(writer);
  output.assignBytes(written.data(), written.size());
  if (output.failed()) {
    // Never a silently short item.
    SDI_THROW_MEMORY_FULL();
  }
}

template <class T>
void CalDataStructWrapper<T>::throwUnreadable() const {
  const std::string key = uid().toString();
  const int32_t type = classType();
  vqerr::throwWithItems(vqmxl::kErrorEEPROMDataInvalid, SDI_LOCATION(vqmxl::kErrorEEPROMDataInvalid),
                        [&](vqerr::ElaborationWriter writer) {
                          writer.addElaboration("unknown failure at device data deserialization.")
                              .addUsageInt32("DataType", type)
                              .addUsageString("key", key.c_str());
                        });
}

template <class T>
void CalDataStructWrapper<T>::throwLeftOver(uint64_t count) const {
  vqerr::throwWithItems(vqmxl::kErrorSoftwareFault, SDI_LOCATION(vqmxl::kErrorSoftwareFault),
                        [count](vqerr::ElaborationWriter writer) {
                          writer.addElaboration("unexpected remaining data after deserialization: bytes")
                              .addUsageUInt64("kUsageTypeValue", count);
                        });
}

}  // namespace SdiDataServer
