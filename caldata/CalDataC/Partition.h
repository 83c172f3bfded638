// The container of one stored partition: header, key, groups of items, byte
// block. Each group holds the items of one record class under the class's
// registered class-name text; each item is stored with its data instance,
// its priority, its owner and its own stored bytes.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/Uid.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// One stored item. Byte 0 is the data instance and byte 1 the priority, the
// positions at which the configuration data store keeps them.
struct ConfigData : Record<ConfigData> {
  static constexpr const char* kClassName = "ConfigData";

  uint8_t dataInstance = 0;
  uint8_t priority = 0;
  String payload;  // the item's stored bytes (a top-level record, header first)
  Uid uid;         // owner: UID type and instance

  static constexpr auto describe() noexcept {
    return fields(&ConfigData::dataInstance, &ConfigData::priority, &ConfigData::payload, &ConfigData::uid);
  }
};

// One group: the class-name text of its items, the items, a byte block kept
// as stored.
struct ConfigDataGroupElement : Record<ConfigDataGroupElement> {
  static constexpr const char* kClassName = "ConfigDataGroupElement";

  String className;
  std::vector<ConfigData> elements;
  Bytes byteBlock;

  static constexpr auto describe() noexcept {
    return fields(&ConfigDataGroupElement::className, &ConfigDataGroupElement::elements,
                  &ConfigDataGroupElement::byteBlock);
  }
};

struct Partition : TopLevelRecord<Partition> {
  static constexpr const char* kClassName = "Partition";
  static constexpr Versions kVersions = onlyVersion(2);

  // Stored with the header and read before its version checks.
  struct Key {
    uint32_t partitionId = 0;
    String text;           // left empty by the store when it creates a partition
    String containerPath;  // "instr.lib/vqTRX/Config/Data-Server/Config-Data" then

    static constexpr auto describe() noexcept { return fields(&Key::partitionId, &Key::text, &Key::containerPath); }
  };

  Key key;
  std::vector<ConfigDataGroupElement> groups;

  static constexpr auto describeKey() noexcept { return fields(&Partition::key); }
  static constexpr auto describe() noexcept { return fields(&Partition::groups); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::ConfigData)
CALDATA_DECLARE_RECORD(CalDataC::ConfigDataGroupElement)
CALDATA_DECLARE_RECORD(CalDataC::Partition)
