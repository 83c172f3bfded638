// The stored records that the configuration data store itself reads and
// writes: the revision header, the owner key, the partition container with
// its groups and elements, and the redirect record.
#pragma once
#include <cstdint>
#include <vector>

#include "dataserver/Serialization/DataSerializer.h"
#include "status/vqapal/containers.h"
#include "status/vqapal/tStatus.h"

namespace CalDataC {

// Every stored record. read and write throw the record's status as a
// vqerr::Exception when it ends negative; write does not change the record.
class iCalData {
 public:
  virtual ~iCalData() = default;
  virtual void read(sdiSerialization::tDataReader& reader) = 0;
  virtual void write(sdiSerialization::tDataWriter& writer) const = 0;
  virtual const char* getClassName() const noexcept = 0;
};

// Base of the in-process data types, which have no stored form.
struct CalDataCNoSerialize {};

// Three bytes that head every top-level record.
struct RevisionInfo : iCalData {
  uint8_t version = 0;
  uint8_t minReadVersion = 0;
  uint8_t minWriteVersion = 0;

  void read(sdiSerialization::tDataReader& reader) override;
  void write(sdiSerialization::tDataWriter& writer) const override;
  const char* getClassName() const noexcept override { return "RevisionInfo"; }

  void readFields(sdiSerialization::tDataReader& reader, nVQAPALS100::tStatus& status) noexcept;
  void writeFields(sdiSerialization::tDataWriter& writer, nVQAPALS100::tStatus& status) const noexcept;

  // A stored version below the oldest one read.
  void checkVersionSupported(uint8_t oldestRead, nVQAPALS100::tStatus& status) const noexcept;
  // A stored minimum read version above this code's version.
  void checkReadable(uint8_t classVersion, nVQAPALS100::tStatus& status) const noexcept;
  // A stored minimum write version above this code's version.
  void checkWritable(uint8_t classVersion, nVQAPALS100::tStatus& status) const noexcept;
  // version = max(version, v); minReadVersion = r; minWriteVersion = max(minWriteVersion, w).
  void updateForWrite(uint8_t v, uint8_t r, uint8_t w) noexcept;
};

// Owner key of a stored item: 16-bit id, then the 8-bit index.
struct Uid : iCalData {
  uint16_t id = 0;
  uint8_t index = 0;

  Uid() = default;
  Uid(uint16_t id, uint8_t index) noexcept : id(id), index(index) {}

  void read(sdiSerialization::tDataReader& reader) override;
  void write(sdiSerialization::tDataWriter& writer) const override;
  const char* getClassName() const noexcept override { return "Uid"; }

  void readFields(sdiSerialization::tDataReader& reader, nVQAPALS100::tStatus& status) noexcept;
  void writeFields(sdiSerialization::tDataWriter& writer, nVQAPALS100::tStatus& status) const noexcept;

  static constexpr uint64_t kStoredSize = 3;
};

// One stored item of a group: the data instance byte, the priority byte, the
// item's bytes and its owner.
struct ConfigData : iCalData {
  uint8_t dataInstance = 0;
  uint8_t priority = 0;
  sdihal::nVQAPAL000::tBasicString payload;
  Uid uid;

  void read(sdiSerialization::tDataReader& reader) override;
  void write(sdiSerialization::tDataWriter& writer) const override;
  const char* getClassName() const noexcept override { return "ConfigData"; }

  void readFields(sdiSerialization::tDataReader& reader, nVQAPALS100::tStatus& status) noexcept;
  void writeFields(sdiSerialization::tDataWriter& writer, nVQAPALS100::tStatus& status) const noexcept;

  static constexpr uint64_t kMinimumStoredSize = 1 + 1 + 4 + Uid::kStoredSize;
};

// One group of a partition: the class name of its items, the items and a
// byte block kept as stored.
struct ConfigDataGroupElement : iCalData {
  sdihal::nVQAPAL000::tBasicString className;
  std::vector<ConfigData> elements;
  std::vector<uint8_t> byteBlock;

  void read(sdiSerialization::tDataReader& reader) override;
  void write(sdiSerialization::tDataWriter& writer) const override;
  const char* getClassName() const noexcept override { return "ConfigDataGroupElement"; }

  void readFields(sdiSerialization::tDataReader& reader, nVQAPALS100::tStatus& status);
  void writeFields(sdiSerialization::tDataWriter& writer, nVQAPALS100::tStatus& status) const noexcept;

  static constexpr uint64_t kMinimumStoredSize = 4 + 4 + 4;
};

// The container of one stored partition: header, key, groups, byte block.
struct Partition : iCalData {
  static constexpr uint8_t kVersion = 2;

  struct Key {
    uint32_t partitionId = 0;
    sdihal::nVQAPAL000::tBasicString text;
    sdihal::nVQAPAL000::tBasicString containerPath;
  };

  RevisionInfo header;
  Key key;
  std::vector<ConfigDataGroupElement> groups;
  std::vector<uint8_t> byteBlock;

  void read(sdiSerialization::tDataReader& reader) override;
  void write(sdiSerialization::tDataWriter& writer) const override;
  const char* getClassName() const noexcept override { return "Partition"; }

  void readFields(sdiSerialization::tDataReader& reader, nVQAPALS100::tStatus& status);
  void writeFields(sdiSerialization::tDataWriter& writer, nVQAPALS100::tStatus& status) const noexcept;
};

// Where the items of an owner are to be found instead: entries of a target
// owner and the class name of the items found there.
struct Redirect : iCalData {
  static constexpr uint8_t kVersion = 1;

  struct Entry {
    Uid uid;
    sdihal::nVQAPAL000::tBasicString className;

    void readFields(sdiSerialization::tDataReader& reader, nVQAPALS100::tStatus& status) noexcept;
    void writeFields(sdiSerialization::tDataWriter& writer, nVQAPALS100::tStatus& status) const noexcept;

    static constexpr uint64_t kMinimumStoredSize = Uid::kStoredSize + 4;
  };

  RevisionInfo header;
  std::vector<Entry> entries;
  std::vector<uint8_t> byteBlock;

  void read(sdiSerialization::tDataReader& reader) override;
  void write(sdiSerialization::tDataWriter& writer) const override;
  const char* getClassName() const noexcept override { return "Redirect"; }

  void readFields(sdiSerialization::tDataReader& reader, nVQAPALS100::tStatus& status);
  void writeFields(sdiSerialization::tDataWriter& writer, nVQAPALS100::tStatus& status) const noexcept;
};

}  // namespace CalDataC
