// Identities of configuration data: the owner of an item (its UID), the key a
// caller looks items up by, the full key of one item inside a provider, and
// the partition identifiers and locations.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "dataserver/DataServer/ConfigDataType.h"

namespace CalDataC {
struct Uid;
}

namespace SdiDataServer {

// Owner of an item. The head packs the three numbers: type in bits 0-15,
// instance in bits 16-23, reserved in bits 24-31.
struct ConfigDataUID {
  uint16_t type = 0;
  uint8_t instance = 0;
  uint8_t reserved = 0;
  std::string deviceDescriptor;

  ConfigDataUID() = default;
  explicit ConfigDataUID(uint32_t head) noexcept;
  ConfigDataUID(uint16_t type, uint8_t instance, uint8_t reserved = 0, std::string deviceDescriptor = {});
  // The head of a stored UID, with an empty device descriptor.
  explicit ConfigDataUID(const CalDataC::Uid& stored) noexcept;

  uint32_t head() const noexcept;
  // "UID type 0x<hex> instance <n>[ reserved: <n>] Device Descriptor "<text>""
  std::string toString() const;
};

bool operator==(const ConfigDataUID& a, const ConfigDataUID& b) noexcept;
// Type, instance, reserved (unsigned), then the descriptors as unsigned
// bytes over the shorter length, the shorter text first.
bool operator<(const ConfigDataUID& a, const ConfigDataUID& b) noexcept;

// The head of a stored UID: type = id, instance = index, reserved = 0.
uint32_t toShortUid(const CalDataC::Uid& stored) noexcept;

// What a caller asks the store for.
struct ConfigDataKey {
  ConfigDataUID uid;
  ConfigDataType classType = kConfigDataTypeInvalid;
};

bool operator==(const ConfigDataKey& a, const ConfigDataKey& b) noexcept;

// Instance in bits 0-7, type in bits 8-23, reserved in bits 24-31, XOR the
// class type. The device descriptor takes no part.
uint32_t hashOf(const ConfigDataKey& key) noexcept;
// The same of the key {uid, classType}.
uint32_t hashOf(const ConfigDataUID& uid, ConfigDataType classType) noexcept;

struct ConfigDataKeyHash {
  size_t operator()(const ConfigDataKey& key) const noexcept { return hashOf(key); }
};

// The identity of one item inside a provider.
struct ConfigDataFullKey {
  ConfigDataUID uid;
  ConfigDataType classType = kConfigDataTypeInvalid;
  uint16_t dataInstance = 0;
  uint16_t priority = 0;
};

bool operator==(const ConfigDataFullKey& a, const ConfigDataFullKey& b) noexcept;
// UID, class type (signed), data instance, then priority.
bool operator<(const ConfigDataFullKey& a, const ConfigDataFullKey& b) noexcept;

// Where a partition is stored.
enum PartitionLocation : int32_t {
  kPartitionLocationFlash = 0,
  kPartitionLocationFile = 1,
  kPartitionLocationStatic = 2,
  kPartitionLocationKernel = 3,
  kPartitionLocationAny = 4,
};

// "Flash", "File", "Static", "Kernel", "Any"; "Unknown" for any other value.
const char* partitionLocationName(int32_t location) noexcept;

// Partition ids: the partition class field in bits 0-15, the index in bits 16-31.
inline constexpr uint16_t kPartitionClassSelfCal = 160;
inline constexpr uint16_t kPartitionClassSelfCalRange = 176;
inline constexpr uint16_t kPartitionClassAnyDevice = 0xFFFF;

uint32_t makePartitionId(uint32_t classField, uint16_t index) noexcept;
uint16_t partitionClassOf(uint32_t partitionId) noexcept;
uint16_t partitionIndexOf(uint32_t partitionId) noexcept;

}  // namespace SdiDataServer
