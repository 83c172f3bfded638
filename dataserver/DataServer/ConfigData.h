// The configuration-data item: an item's identity and, until a subclass has
// parsed it, its stored bytes exactly as they were read. Items are shared
// between the provider that indexes them and whoever found them.
#pragma once
#include <cstdint>

#include "dataserver/DataServer/ConfigDataKey.h"
#include "status/vqapal/containers.h"

namespace SdiDataServer {

// What getInfo fills.
struct ConfigDataInfo {
  uint16_t dataInstance = 0;
  uint16_t priority = 0;
  const char* value = nullptr;
  ConfigDataUID uid;
};

inline constexpr const char* kConfigDataInfoValue = "no value, see getConfigDataCluster";

// What an item is made from, for the code that makes items of any class
// through one constructor: its bytes are copied from bytes and length or,
// when takenOver is set, taken over from that buffer.
struct ConfigDataSource {
  ConfigDataType classType = kConfigDataTypeInvalid;
  ConfigDataUID uid;
  uint16_t dataInstance = 0;
  const void* bytes = nullptr;
  uint64_t length = 0;
  sdihal::nVQAPAL000::tBasicString* takenOver = nullptr;
};

class ConfigData {
 public:
  // Copies length bytes. Class type 0 is kErrorSoftwareFault "data type is
  // invalid". Bytes that cannot be held (a length of 2^64-1 included) leave
  // the buffer empty with its failed flag set, without an error.
  ConfigData(const ConfigDataType& classType, const ConfigDataUID& uid, uint16_t dataInstance, const void* bytes,
             uint64_t length, uint16_t priority = 0);
  // Takes the caller's buffer over (its failed flag too), leaving it empty.
  // Class type 0 is refused before anything is taken.
  ConfigData(const ConfigDataType& classType, const ConfigDataUID& uid, uint16_t dataInstance,
             sdihal::nVQAPAL000::tBasicString& bytes, uint16_t priority = 0);
  // One of the two above, as the source says; priority 0.
  explicit ConfigData(const ConfigDataSource& source);
  virtual ~ConfigData();

  ConfigData(const ConfigData&) = delete;
  ConfigData& operator=(const ConfigData&) = delete;

  // Only the items that are never parsed answer true.
  virtual bool isRawBytes() const noexcept;
  // Parses the stored bytes into the record once.
  virtual void deserialize() = 0;
  // Replaces the output's contents by the item's stored form; a failed
  // allocation sets the output's failed flag.
  virtual void serialize(sdihal::nVQAPAL000::tBasicString& output) const = 0;
  // Fills info and returns its value text.
  virtual const char* getInfo(ConfigDataInfo& info) const;
  // Same UID (device descriptor included) and same class type.
  virtual bool matches(const ConfigDataKey& key) const noexcept;

  const ConfigDataUID& uid() const noexcept { return uid_; }
  ConfigDataType classType() const noexcept { return classType_; }
  uint16_t dataInstance() const noexcept { return dataInstance_; }
  uint16_t priority() const noexcept { return priority_; }
  // The priority byte that the item's stored element held, written back in
  // its place so that stored bytes survive a round trip; for an item made
  // in memory, the low byte of its priority.
  uint8_t storedPriority() const noexcept { return storedPriority_; }
  void keepStoredPriority(uint8_t byte) noexcept { storedPriority_ = byte; }
  bool isParsed() const noexcept { return parsed_; }
  const sdihal::nVQAPAL000::tBasicString& bytes() const noexcept { return bytes_; }

  ConfigDataKey key() const;
  ConfigDataFullKey fullKey() const;

 protected:
  bool parsed_ = false;
  sdihal::nVQAPAL000::tBasicString bytes_;

 private:
  ConfigDataUID uid_;
  ConfigDataType classType_ = kConfigDataTypeInvalid;
  uint16_t dataInstance_ = 0;
  uint16_t priority_ = 0;
  uint8_t storedPriority_ = 0;
};

}  // namespace SdiDataServer
