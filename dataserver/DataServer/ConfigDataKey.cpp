/*
 * Packs, compares, hashes and prints the identities of configuration data (UIDs, lookup keys and
 * full keys) and splits partition ids into class and index. A UID's head packs type, instance and
 * reserved into 32 bits. A stored UID becomes such a head with reserved 0 and an empty descriptor.
 * Full keys order by UID first, so all items of one owner sort together.
 */
#include "dataserver/DataServer/ConfigDataKey.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "caldata/CalDataC/Partition.h"
#include "caldata/CalDataC/Redirect.h"

namespace SdiDataServer {

// Example: head 0x02050010 gives type 0x0010, instance 5 and reserved 2, and head() rebuilds the
// same value.
ConfigDataUID::ConfigDataUID(uint32_t head) noexcept
    : type(static_cast<uint16_t>(head & 0xFFFFu)),
      instance(static_cast<uint8_t>((head >> 16) & 0xFFu)),
      reserved(static_cast<uint8_t>(head >> 24)) {}

ConfigDataUID::ConfigDataUID(uint16_t type, uint8_t instance, uint8_t reserved, std::string deviceDescriptor)
    : type(type), instance(instance), reserved(reserved), deviceDescriptor(std::move(deviceDescriptor)) {}

ConfigDataUID::ConfigDataUID(const CalDataC::Uid& stored) noexcept : ConfigDataUID(toShortUid(stored)) {}

uint32_t ConfigDataUID::head() const noexcept {
  return static_cast<uint32_t>(type) | (static_cast<uint32_t>(instance) << 16) |
         (static_cast<uint32_t>(reserved) << 24);
}

std::string ConfigDataUID::toString() const {
  char numbers[80];
  int used = std::snprintf(numbers, sizeof numbers, "UID type 0x%x instance %u", static_cast<unsigned>(type),
                           static_cast<unsigned>(instance));
  // The reserved part is written after the text the first snprintf produced, and only when it is
  // nonzero.
  if (reserved != 0) {
    std::snprintf(numbers + used, sizeof numbers - static_cast<size_t>(used), " reserved: %u",
                  static_cast<unsigned>(reserved));
  }
  std::string text(numbers);
  text += " Device Descriptor \"";
  text += deviceDescriptor;
  text += '"';
  return text;
}

bool operator==(const ConfigDataUID& a, const ConfigDataUID& b) noexcept {
  return a.type == b.type && a.instance == b.instance && a.reserved == b.reserved &&
         a.deviceDescriptor == b.deviceDescriptor;
}

bool operator<(const ConfigDataUID& a, const ConfigDataUID& b) noexcept {
  if (a.type != b.type) return a.type < b.type;
  if (a.instance != b.instance) return a.instance < b.instance;
  if (a.reserved != b.reserved) return a.reserved < b.reserved;
  // The memcmp is skipped when either descriptor is empty. Otherwise bytes compare as unsigned,
  // and on an equal prefix the shorter text sorts first, so "ab" comes before "abc".
  const size_t common = std::min(a.deviceDescriptor.size(), b.deviceDescriptor.size());
  if (common > 0) {
    const int order = std::memcmp(a.deviceDescriptor.data(), b.deviceDescriptor.data(), common);
    if (order != 0) return order < 0;
  }
  return a.deviceDescriptor.size() < b.deviceDescriptor.size();
}

uint32_t toShortUid(const CalDataC::Uid& stored) noexcept {
  return static_cast<uint32_t>(stored.id) | (static_cast<uint32_t>(stored.index) << 16);
}

bool operator==(const ConfigDataKey& a, const ConfigDataKey& b) noexcept {
  return a.classType == b.classType && a.uid == b.uid;
}

uint32_t hashOf(const ConfigDataKey& key) noexcept { return hashOf(key.uid, key.classType); }

uint32_t hashOf(const ConfigDataUID& uid, ConfigDataType classType) noexcept {
  // Example: type 0x0010, instance 5 and reserved 0 pack to 0x1005, and XOR with class type 3
  // gives 0x1006. Keys that differ only in their descriptor share a hash, and equality tells them
  // apart.
  const uint32_t packed = static_cast<uint32_t>(uid.instance) | (static_cast<uint32_t>(uid.type) << 8) |
                          (static_cast<uint32_t>(uid.reserved) << 24);
  return packed ^ static_cast<uint32_t>(classType);
}

bool operator==(const ConfigDataFullKey& a, const ConfigDataFullKey& b) noexcept {
  return a.classType == b.classType && a.dataInstance == b.dataInstance && a.priority == b.priority && a.uid == b.uid;
}

bool operator<(const ConfigDataFullKey& a, const ConfigDataFullKey& b) noexcept {
  // Two less-than checks stand in for UID equality, so this order stays consistent with the UID
  // ordering.
  if (a.uid < b.uid) return true;
  if (b.uid < a.uid) return false;
  if (a.classType != b.classType) return static_cast<int32_t>(a.classType) < static_cast<int32_t>(b.classType);
  if (a.dataInstance != b.dataInstance) return a.dataInstance < b.dataInstance;
  return a.priority < b.priority;
}

const char* partitionLocationName(int32_t location) noexcept {
  static constexpr const char* kNames[] = {"Flash", "File", "Static", "Kernel", "Any"};
  // A negative or past-the-end value is refused before it indexes the five names.
  if (location < 0 || location >= static_cast<int32_t>(std::size(kNames))) {
    return "Unknown";
  }
  return kNames[location];
}

uint32_t makePartitionId(uint32_t classField, uint16_t index) noexcept {
  // Example: class field 160 and index 3 give 0x000300A0. Bits of classField above 15 are dropped.
  return (static_cast<uint32_t>(index) << 16) | (classField & 0xFFFFu);
}

uint16_t partitionClassOf(uint32_t partitionId) noexcept {
  const uint16_t field = static_cast<uint16_t>(partitionId & 0xFFFFu);
  // Listed class fields come back unchanged. Any other field maps to 1 when it is at most 64 and
  // to 0 above that, so 40 gives 1 and 100 gives 0.
  switch (field) {
    case 16:
    case 80:
    case 96:
    case 112:
    case 128:
    case 144:
    case 148:
    case 160:
    case 176:
    case 192:
    case 208:
    case 0xFFFF:
      return field;
    default:
      return field <= 64 ? 1 : 0;
  }
}

uint16_t partitionIndexOf(uint32_t partitionId) noexcept { return static_cast<uint16_t>(partitionId >> 16); }

}  // namespace SdiDataServer
