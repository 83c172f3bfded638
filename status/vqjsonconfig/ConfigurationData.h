// The in-memory image of a JSON configuration file: the root object as it
// will be written ({"version", "oldest_compatible_version", "devices"}), a
// transient object that is never written, and one entry per device, keyed by
// its persistent token, that points at the device's member in both.
#pragma once
#include <cjson/cJSON.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

#include "status/vqjsonlh/jsonlh.h"

namespace vqjsonconfig {

// The file layout this software writes, and the oldest layout it reads.
inline constexpr uint32_t kSupportedVersion = 1;
inline constexpr uint32_t kOldestCompatibleVersion = 1;

// Status codes of the store.
inline constexpr int32_t kErrorDeviceEntryNotFound = -1074097793;
inline constexpr int32_t kErrorSoftwareTooNewForFile = -1074097794;
inline constexpr int32_t kErrorFileTooNewForSoftware = -1074097795;

// Section numbers of an entry and of an image.
inline constexpr int kTransientSection = 0;
inline constexpr int kPersistedSection = 1;

inline constexpr const char* kVersionMember = "version";
inline constexpr const char* kOldestCompatibleVersionMember = "oldest_compatible_version";
inline constexpr const char* kDevicesMember = "devices";

// A number that does not fit the unsigned 32-bit range (std::bad_cast, as
// the library's boundaries expect of a failed numeric conversion).
class NumericOverflow : public std::bad_cast {
 public:
  explicit NumericOverflow(bool negative) noexcept : negative_(negative) {}
  const char* what() const noexcept override;

 private:
  bool negative_;
};

class DeviceEntry {
 public:
  // Copies the token; the two objects stay with the image's trees.
  DeviceEntry(const char* token, cJSON* persisted, cJSON* transient);

  const std::string& getToken() const noexcept { return token_; }
  // The persisted section for 1, the transient one for 0, null otherwise.
  cJSON* getSection(int section) const noexcept;

  // Equal tokens (byte for byte) and the same printed text of both sections.
  bool operator==(const DeviceEntry& other) const;
  bool operator!=(const DeviceEntry& other) const { return !(*this == other); }

 private:
  std::string token_;
  cJSON* persisted_;
  cJSON* transient_;
};

class ConfigurationData {
 public:
  // Keyed by token in byte order (the order of strcmp).
  using EntryMap = std::map<std::string, std::shared_ptr<DeviceEntry>>;

  ConfigurationData();
  // Deep copy of both trees, with entries rebuilt over the copies.
  ConfigurationData(const ConfigurationData& other);
  ConfigurationData& operator=(const ConfigurationData&) = delete;
  ~ConfigurationData();

  std::unique_ptr<ConfigurationData> clone() const;

  cJSON* getJson() const noexcept { return root_.get(); }
  // root."devices" for 1 (-52006 when missing), the transient root for 0,
  // null otherwise.
  cJSON* getSection(int section) const;

  std::shared_ptr<DeviceEntry> find(const std::string& token) const noexcept;
  // -1074097793 when there is no entry of that token.
  std::shared_ptr<DeviceEntry> getDevice(const std::string& token) const;
  // Takes both objects, also when it fails (they are then freed). -52013
  // when the token is known already.
  void addDevice(const std::string& token, cJSON* persisted, cJSON* transient);
  // -1074097793 when the token is not known; nothing changes then.
  void removeDevice(const std::string& token);

  const EntryMap& getDevices() const noexcept { return entries_; }

 private:
  vqjsonlh::JsonItemPtr root_;
  vqjsonlh::JsonItemPtr transientRoot_;
  EntryMap entries_;
};

namespace ConfigurationHelper {

// {"version": 1, "oldest_compatible_version": 1, "devices": {}}, owned by the caller.
cJSON* createDefaultConfiguration();
// Accepts a root that this software can read, or throws (-52004 when it is
// not an object; -52006/-52004 for missing or non-numeric versions;
// -1074097794 for a file older than supported; -1074097795 for a file that
// needs newer software).
void checkVersions(const cJSON* root);
// The member as an unsigned 32-bit value (truncated toward zero): -52006
// missing, -52004 not a number, NumericOverflow outside the range.
uint32_t getUInt32(const cJSON* object, const char* name);

}  // namespace ConfigurationHelper

// Throws -1074097793 for the token.
[[noreturn]] void throwDeviceEntryNotFound(const std::string& token);

}  // namespace vqjsonconfig
