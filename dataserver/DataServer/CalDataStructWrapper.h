// The typed configuration-data item: the item's stored bytes until first
// use, then its record T parsed from them. An item that is never parsed is
// written back byte for byte.
#pragma once
#include <cstdint>
#include <type_traits>
#include <utility>

#include "caldata/CalDataC/RawBytes.h"
#include "dataserver/DataServer/ConfigData.h"
#include "caldata/Serialization/DataSerializer.h"

namespace SdiDataServer {

// What every typed item shares, whatever its record: reading the record
// from the stored bytes and writing it, through the record's own reader and
// writer, compiled once rather than for every record class.
class TypedConfigData : public ConfigData {
 public:
  using ConfigData::ConfigData;

 protected:
  using RecordReader = void (*)(void* record, sdiSerialization::tDataReader& reader);
  using RecordWriter = void (*)(const void* record, sdiSerialization::tDataWriter& writer);

  // The steps of CalDataStructWrapper<T>::deserialize and serialize below,
  // for the record at record.
  void deserializeRecord(void* record, RecordReader read);
  void serializeRecord(const void* record, uint64_t recordSize, RecordWriter write,
                       sdihal::nVQAPAL000::tBasicString& output) const;
};

template <class T>
class CalDataStructWrapper : public TypedConfigData {
 public:
  using TypedConfigData::TypedConfigData;
  // An item made from a record in hand rather than from stored bytes: it is
  // parsed already, and serializing writes the record.
  CalDataStructWrapper(const ConfigDataType& classType, const ConfigDataUID& uid, uint16_t dataInstance, T record)
      : TypedConfigData(classType, uid, dataInstance, nullptr, 0), record_(std::move(record)) {
    parsed_ = true;
  }

  bool isRawBytes() const noexcept override { return std::is_base_of_v<CalDataC::RawBytesBase, T>; }

  // Reads T from the stored bytes unless that was done. A record that does
  // not read, for whatever reason (memory running out included), is
  // kErrorEEPROMDataInvalid, bytes left over kErrorSoftwareFault; either way
  // the item keeps its bytes and stays unparsed, and the record keeps what
  // the read stored in it (the next call reads again from the first byte).
  // On success the bytes are released.
  void deserialize() override {
    deserializeRecord(&record_, [](void* record, sdiSerialization::tDataReader& reader) {
      static_cast<T*>(record)->read(reader);
    });
  }

  // Unparsed: the stored bytes unchanged (none when they could not be held
  // when the item was made). Parsed: T written big-endian. A copy into
  // output that cannot be held sets output's failed flag, which the caller
  // checks.
  void serialize(sdihal::nVQAPAL000::tBasicString& output) const override {
    serializeRecord(
        &record_, sizeof(T),
        [](const void* record, sdiSerialization::tDataWriter& writer) { static_cast<const T*>(record)->write(writer); },
        output);
  }

  T& data() noexcept { return record_; }
  const T& data() const noexcept { return record_; }

 private:
  T record_;
};

}  // namespace SdiDataServer
