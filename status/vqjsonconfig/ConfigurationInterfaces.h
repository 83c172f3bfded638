// The small interfaces through which the JSON configuration store learns
// about the devices present now and about the members to give each device,
// and through which a shared image is kept current.
#pragma once
#include <cjson/cJSON.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vqjsonconfig {

class ConfigurationData;

// Walks the devices present now. Construct, then while !atEnd(): use the
// current device, next(). The getters need a current device.
class DeviceIteratorInterface {
 public:
  virtual ~DeviceIteratorInterface() = default;
  virtual void getBusPropertyString(const char* name, std::string& value) = 0;
  virtual void getBusPropertyU32(const char* name, uint32_t& value) = 0;
  virtual void getDevicePropertyString(const char* name, std::string& value) = 0;
  virtual void getDevicePropertyU32(const char* name, uint32_t& value) = 0;
  virtual std::string getInterfacePath() = 0;
  virtual std::string getPersistentToken() = 0;
  virtual std::string getInterfaceName() = 0;
  virtual void next() = 0;
  virtual bool atEnd() = 0;

 protected:
  DeviceIteratorInterface() = default;
  DeviceIteratorInterface(const DeviceIteratorInterface&) = delete;
  DeviceIteratorInterface& operator=(const DeviceIteratorInterface&) = delete;
};

class DeviceIteratorFactoryInterface {
 public:
  virtual ~DeviceIteratorFactoryInterface() = default;
  virtual std::unique_ptr<DeviceIteratorInterface> createIterator() = 0;
};

// Adds members to the two objects of one device while an image is built.
// The iterator is null for a device that comes from the file only (it is not
// present now); only present devices can receive new members.
class AttributeProviderInterface {
 public:
  virtual ~AttributeProviderInterface() = default;
  virtual void provideAttributes(DeviceIteratorInterface* iterator, ConfigurationData& image, cJSON* persisted,
                                 cJSON* transient) = 0;
};

// Told about an image after it was written.
class UpdateableInterface {
 public:
  virtual void update(const ConfigurationData& image) = 0;
  virtual ~UpdateableInterface() = default;
};

// What changed between two images, by kind, tokens in token order.
enum ChangeKind : int32_t { kDeviceAdded = 1, kDeviceRemoved = 2, kDeviceChanged = 3 };
using ChangeMap = std::map<int32_t, std::vector<std::string>>;

// A current copy of the image of one file, re-read on request.
class SynchronizedConfigurationInterface : public UpdateableInterface {
 public:
  // Blocks until a re-read finds changes (true, changes filled) or until
  // stop() (false).
  virtual bool waitForUpdate(ChangeMap& changes) = 0;
  // Asks the waiter to re-read; requests made while it is busy count once.
  virtual void requestUpdate() = 0;
  // Ends every wait; returns once no waitForUpdate is running.
  virtual void stop() = 0;
  // A copy of the image as last read, owned by the caller.
  virtual std::unique_ptr<ConfigurationData> getSnapshot() = 0;
};

}  // namespace vqjsonconfig
