#include "dataserver/DataServer/ConfigData.h"

#include "dataserver/DataServer/DataServerErrors.h"

namespace SdiDataServer {

ConfigData::ConfigData(const ConfigDataType& classType, const ConfigDataUID& uid, uint16_t dataInstance,
                       const void* bytes, uint64_t length, uint16_t priority) {
  if (classType == kConfigDataTypeInvalid) {
    SDI_THROW_SOFTWARE_FAULT_AT("data type is invalid", "DataServer/ConfigData", 16);
  }
  // Bytes that cannot be held (the largest length included) leave the
  // buffer empty with its failed flag set; parsing the item then fails.
  if (length > 0) {
    bytes_.reserve(length);
    if (!bytes_.failed() && bytes_.data() != nullptr) {
      bytes_.assignBytes(bytes, length);
    }
  }
  uid_ = uid;
  classType_ = classType;
  dataInstance_ = dataInstance;
  priority_ = priority;
  storedPriority_ = static_cast<uint8_t>(priority);
}

ConfigData::ConfigData(const ConfigDataType& classType, const ConfigDataUID& uid, uint16_t dataInstance,
                       sdihal::nVQAPAL000::tBasicString& bytes, uint16_t priority) {
  if (classType == kConfigDataTypeInvalid) {
    SDI_THROW_SOFTWARE_FAULT_AT("data type is invalid", "DataServer/ConfigData", 30);
  }
  uid_ = uid;
  classType_ = classType;
  dataInstance_ = dataInstance;
  priority_ = priority;
  storedPriority_ = static_cast<uint8_t>(priority);
  bytes_.swap(bytes);
}

// Nothing is copied for a buffer taken over, which is taken once the class
// type has been checked, as above.
ConfigData::ConfigData(const ConfigDataSource& source)
    : ConfigData(source.classType, source.uid, source.dataInstance, source.bytes,
                 source.takenOver != nullptr ? 0 : source.length) {
  if (source.takenOver != nullptr) {
    bytes_.swap(*source.takenOver);
  }
}

ConfigData::~ConfigData() = default;

bool ConfigData::isRawBytes() const noexcept { return false; }

const char* ConfigData::getInfo(ConfigDataInfo& info) const {
  info.dataInstance = dataInstance_;
  info.priority = priority_;
  info.uid = uid_;
  info.value = kConfigDataInfoValue;
  return info.value;
}

bool ConfigData::matches(const ConfigDataKey& key) const noexcept {
  return classType_ == key.classType && uid_ == key.uid;
}

ConfigDataKey ConfigData::key() const { return ConfigDataKey{uid_, classType_}; }

ConfigDataFullKey ConfigData::fullKey() const { return ConfigDataFullKey{uid_, classType_, dataInstance_, priority_}; }

}  // namespace SdiDataServer
