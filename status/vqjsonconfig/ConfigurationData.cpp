/*
 * Keeps the configuration image: a persisted root whose devices member holds one object per token,
 * a transient root with a matching object per token, and a map from token to a DeviceEntry that
 * points at both. Adding and removing a device keep the map and both trees in step, undoing
 * partial work when a step throws. The helpers build the default root, check a file's versions and
 * read unsigned 32-bit numbers, throwing on bad values.
 */
#include "status/vqjsonconfig/ConfigurationData.h"

#include <cmath>
#include <new>

#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqjsonconfig {
namespace {

using vqjsonlh::JsonItemPtr;

// Detaches the very item from its parent (names may differ only in case, so
// a look-up by name could find another member).
void deleteChild(cJSON* parent, cJSON* child) noexcept {
  // Detaching by pointer removes exactly this item; a null parent or child does nothing.
  if (parent != nullptr && child != nullptr) {
    cJSON_Delete(cJSON_DetachItemViaPointer(parent, child));
  }
}

[[noreturn]] void throwNameCollision(const std::string& token) {
  // The colliding token is attached to the error as a usage item.
  vqerr::throwWithItems(vqerr::vqapalerr_objectNameCollision, VQERR_LOCATION(vqapalerr_objectNameCollision),
                        [&](const vqerr::ElaborationWriter& writer) {
                          writer.addUsageString("kUsageTypeToken", token.c_str());
                        });
}

[[noreturn]] void throwVersionError(int32_t code, const vqerr::ErrorLocation* location, uint32_t fileVersion) {
  vqerr::throwWithItems(code, location, [&](const vqerr::ElaborationWriter& writer) {
    // The error carries the file's version together with the supported and oldest compatible
    // versions.
    writer.addUsageUInt32("kUsageTypeFileVersion", fileVersion)
        .addUsageUInt32("kUsageTypeSupportedVersion", kSupportedVersion)
        .addUsageUInt32("kUsageTypeOldestCompatibleVersion", kOldestCompatibleVersion);
  });
}

// A missing section prints as the empty text, so two null sections compare equal.
std::string printed(const cJSON* section) { return section != nullptr ? vqjsonlh::print(section) : std::string(); }

}  // namespace

const char* NumericOverflow::what() const noexcept {
  return negative_ ? "bad numeric conversion: negative overflow" : "bad numeric conversion: positive overflow";
}

void throwDeviceEntryNotFound(const std::string& token) {
  vqerr::throwWithItems(kErrorDeviceEntryNotFound,
                        VQERR_LOCATION_OF(vqmxl::kErrorDeviceEntryNotFound, VQ_COMPONENT_NAME),
                        [&](const vqerr::ElaborationWriter& writer) {
                          writer.addUsageString("kUsageTypeToken", token.c_str());
                        });
}

// ---------------------------------------------------------------- DeviceEntry

DeviceEntry::DeviceEntry(const char* token, cJSON* persisted, cJSON* transient)
    : token_(token), persisted_(persisted), transient_(transient) {}

// Any section number other than the two known ones gives null.
cJSON* DeviceEntry::getSection(int section) const noexcept {
  switch (section) {
    case kPersistedSection:
      return persisted_;
    case kTransientSection:
      return transient_;
    default:
      return nullptr;
  }
}

// Entries are equal when their tokens match and each section prints to the same text in both.
bool DeviceEntry::operator==(const DeviceEntry& other) const {
  if (token_ != other.token_) {
    return false;
  }
  for (const int section : {kTransientSection, kPersistedSection}) {
    if (printed(getSection(section)) != printed(other.getSection(section))) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------- ConfigurationData

ConfigurationData::ConfigurationData()
    : root_(ConfigurationHelper::createDefaultConfiguration()), transientRoot_(vqjsonlh::createObject()) {}

ConfigurationData::ConfigurationData(const ConfigurationData& other)
    : root_(vqjsonlh::duplicate(other.root_.get())), transientRoot_(vqjsonlh::duplicate(other.transientRoot_.get())) {
  // The copy rebuilds its entries over its own duplicated trees; each persisted device needs a
  // transient member of exactly its name, or resourceNotFound is thrown.
  cJSON* devices = getSection(kPersistedSection);
  vqjsonlh::requireObject(devices);
  for (cJSON* member = devices->child; member != nullptr; member = member->next) {
    cJSON* transient = cJSON_GetObjectItemCaseSensitive(transientRoot_.get(), member->string);
    if (transient == nullptr) {
      vqerr::throwCode(vqerr::vqapalerr_resourceNotFound, VQERR_LOCATION(jsonErrorsObjectItemNotFound));
    }
    auto entry = std::make_shared<DeviceEntry>(member->string, member, transient);
    entries_.emplace(entry->getToken(), std::move(entry));
  }
}

ConfigurationData::~ConfigurationData() = default;

std::unique_ptr<ConfigurationData> ConfigurationData::clone() const {
  return std::make_unique<ConfigurationData>(*this);
}

cJSON* ConfigurationData::getSection(int section) const {
  switch (section) {
    case kPersistedSection:
      return vqjsonlh::getObjectItem(root_.get(), kDevicesMember);
    case kTransientSection:
      return transientRoot_.get();
    default:
      return nullptr;
  }
}

// Gives null for an unknown token; getDevice throws instead.
std::shared_ptr<DeviceEntry> ConfigurationData::find(const std::string& token) const noexcept {
  const auto found = entries_.find(token);
  return found != entries_.end() ? found->second : nullptr;
}

std::shared_ptr<DeviceEntry> ConfigurationData::getDevice(const std::string& token) const {
  auto entry = find(token);
  if (entry == nullptr) {
    throwDeviceEntryNotFound(token);
  }
  return entry;
}

void ConfigurationData::addDevice(const std::string& token, cJSON* persisted, cJSON* transient) {
  // Both objects get owners at once, so either is freed if a step throws before a tree holds it.
  JsonItemPtr persistedOwner(persisted);
  JsonItemPtr transientOwner(transient);
  // A duplicate token throws the collision, and the owners free both objects.
  if (entries_.count(token) != 0) {
    throwNameCollision(token);
  }
  cJSON* devices = getSection(kPersistedSection);
  vqjsonlh::requireObject(devices);
  auto entry = std::make_shared<DeviceEntry>(token.c_str(), persisted, transient);
  // The map entry comes first and is erased by the outer catch if either tree addition throws.
  const auto inserted = entries_.emplace(token, std::move(entry)).first;
  try {
    vqjsonlh::addItemToObject(devices, token.c_str(), persisted);
    persistedOwner.release();
    try {
      vqjsonlh::addItemToObject(transientRoot_.get(), token.c_str(), transient);
      transientOwner.release();
    } catch (...) {
      // When the transient add fails, persisted is taken out of the devices object again, so
      // neither tree keeps half an entry; transientOwner still frees transient.
      deleteChild(devices, persisted);
      throw;
    }
  } catch (...) {
    entries_.erase(inserted);
    throw;
  }
}

void ConfigurationData::removeDevice(const std::string& token) {
  const auto found = entries_.find(token);
  if (found == entries_.end()) {
    throwDeviceEntryNotFound(token);
  }
  // The shared_ptr copy keeps the entry's section pointers readable after its map entry is erased.
  const std::shared_ptr<DeviceEntry> entry = found->second;
  cJSON* devices = getSection(kPersistedSection);
  entries_.erase(found);
  deleteChild(devices, entry->getSection(kPersistedSection));
  deleteChild(transientRoot_.get(), entry->getSection(kTransientSection));
}

// -------------------------------------------------------- ConfigurationHelper

namespace ConfigurationHelper {

cJSON* createDefaultConfiguration() {
  JsonItemPtr root(vqjsonlh::createObject());
  // Each item stays owned until the root holds it, so a failing add frees it.
  const auto add = [&](const char* name, cJSON* item) {
    JsonItemPtr owner(item);
    vqjsonlh::addItemToObject(root.get(), name, item);
    owner.release();
  };
  add(kVersionMember, vqjsonlh::createNumber(kSupportedVersion));
  add(kOldestCompatibleVersionMember, vqjsonlh::createNumber(kOldestCompatibleVersion));
  add(kDevicesMember, vqjsonlh::createObject());
  return root.release();
}

uint32_t getUInt32(const cJSON* object, const char* name) {
  const cJSON* item = vqjsonlh::getObjectItem(object, name);
  if (!vqjsonlh::isNumber(item)) {
    vqerr::throwCode(vqerr::jsonErrorsTypeMismatch, VQERR_LOCATION(jsonErrorsTypeMismatch));
  }
  const double value = item->valuedouble;
  if (std::isnan(value)) {
    throw NumericOverflow(false);
  }
  // Values above -1 and below 2^32 are accepted and cut toward zero: -0.5 gives 0, 4294967295.9
  // gives 4294967295; NaN counts as positive overflow.
  if (value <= -1.0) {
    throw NumericOverflow(true);
  }
  if (value >= 4294967296.0) {
    throw NumericOverflow(false);
  }
  return static_cast<uint32_t>(value);
}

void checkVersions(const cJSON* root) {
  vqjsonlh::requireObject(root);
  // Without an oldest-compatible member the version serves as the oldest too: a file of version 3
  // with none has fileOldest 3.
  const bool hasOldest = cJSON_GetObjectItem(root, kOldestCompatibleVersionMember) != nullptr;
  const uint32_t fileOldest = getUInt32(root, hasOldest ? kOldestCompatibleVersionMember : kVersionMember);
  const uint32_t fileVersion = getUInt32(root, kVersionMember);
  // A file older than the oldest version this software reads means the software is too new; a file
  // whose oldest compatible version exceeds the supported one is too new for the software.
  if (fileVersion < kOldestCompatibleVersion) {
    throwVersionError(kErrorSoftwareTooNewForFile,
                      VQERR_LOCATION_OF(vqmxl::kErrorSoftwareTooNewForFile, VQ_COMPONENT_NAME), fileVersion);
  }
  if (fileOldest > kSupportedVersion) {
    throwVersionError(kErrorFileTooNewForSoftware,
                      VQERR_LOCATION_OF(vqmxl::kErrorFileTooNewForSoftware, VQ_COMPONENT_NAME), fileVersion);
  }
}

}  // namespace ConfigurationHelper

}  // namespace vqjsonconfig
