#include "status/vqjsonconfig/Configuration.h"

#include <exception>
#include <string>

#include "status/vqapal/trace.h"
#include "status/vqjsonconfig/TraceException.h"

namespace vqjsonconfig {
namespace {

using vqjsonlh::JsonItemPtr;

// Builds one device's two objects and hands them to the image, in place of
// the entry of that token when replace is set.
void addWithAttributes(ConfigurationData& image, const std::string& token, cJSON* persisted,
                       DeviceIteratorInterface* iterator, AttributeProviderInterface* provider, bool replace) {
  JsonItemPtr persistedOwner(persisted);
  JsonItemPtr transientOwner(vqjsonlh::createObject());
  if (provider != nullptr) {
    provider->provideAttributes(iterator, image, persistedOwner.get(), transientOwner.get());
  }
  if (replace) {
    image.removeDevice(token);
  }
  image.addDevice(token, persistedOwner.release(), transientOwner.release());
}

// The devices of the file, in file order, each with the attributes that the
// provider gives a device that is not being enumerated.
void mergeFileDevices(ConfigurationData& image, const cJSON* root, AttributeProviderInterface* provider) {
  const cJSON* devices = vqjsonlh::getObjectItem(root, kDevicesMember);
  vqjsonlh::requireObject(devices);
  for (const cJSON* member = devices->child; member != nullptr; member = member->next) {
    addWithAttributes(image, member->string, vqjsonlh::duplicate(member), nullptr, provider, false);
  }
}

}  // namespace

Configuration::Configuration(LockableFile& file, DeviceIteratorInterface* iterator,
                             AttributeProviderInterface* provider, UpdateableInterface* listener)
    : file_(&file), listener_(listener) {
  file_->lock();
  lockHolder_ = file_;
  try {
    load(iterator, provider);
  } catch (const std::exception& error) {
    VQ_TRACE(kCaughtExceptionTraceLevel, "Fatal configuration error! %s", error.what());
    lockHolder_->unlock();
    throw;
  } catch (...) {
    lockHolder_->unlock();
    throw;
  }
}

Configuration::~Configuration() {
  lastWritten_.reset();
  if (lockHolder_ != nullptr) {
    lockHolder_->unlock();
  }
}

void Configuration::load(DeviceIteratorInterface* iterator, AttributeProviderInterface* provider) {
  std::string text;
  file_->readAll(text);
  JsonItemPtr root;
  if (!text.empty()) {
    root.reset(vqjsonlh::parse(text.c_str()));
    ConfigurationHelper::checkVersions(root.get());
    lastWritten_.reset(vqjsonlh::duplicate(root.get()));
  } else {
    root.reset(ConfigurationHelper::createDefaultConfiguration());
  }
  mergeDevices(root.get(), iterator, provider);
  commit();
}

void Configuration::checkContent(const std::string& text) {
  if (text.empty()) {
    return;
  }
  const JsonItemPtr root(vqjsonlh::parse(text.c_str()));
  ConfigurationHelper::checkVersions(root.get());
  ConfigurationData image;
  mergeFileDevices(image, root.get(), nullptr);
}

// The image keeps its own root ("version" 1, "oldest_compatible_version" 1)
// and receives only the devices: first every device of the file in file
// order, then every device present now in enumeration order (a present
// device that the file knows keeps its object and moves behind the others).
void Configuration::mergeDevices(const cJSON* root, DeviceIteratorInterface* iterator,
                                 AttributeProviderInterface* provider) {
  mergeFileDevices(data_, root, provider);
  if (iterator == nullptr) {
    return;
  }
  for (; !iterator->atEnd(); iterator->next()) {
    const std::string token = iterator->getPersistentToken();
    const std::shared_ptr<DeviceEntry> known = data_.find(token);
    // A known device's object is taken from the image, which holds the
    // file's object under exactly this token (a look-up by name in the file
    // would ignore letter case).
    cJSON* persisted = known != nullptr ? vqjsonlh::duplicate(known->getSection(kPersistedSection))
                                        : vqjsonlh::createObject();
    addWithAttributes(data_, token, persisted, iterator, provider, known != nullptr);
  }
}

void Configuration::commit() {
  const cJSON* root = data_.getJson();
  if (lastWritten_.get() != nullptr && vqjsonlh::equal(lastWritten_.get(), root)) {
    return;
  }
  const std::string text = vqjsonlh::print(root);
  file_->writeAll(text.data(), text.size());
  lastWritten_.reset(vqjsonlh::duplicate(root));
  if (listener_ != nullptr) {
    listener_->update(data_);
  }
}

}  // namespace vqjsonconfig
