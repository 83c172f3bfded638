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
    // The token's text first: its copy may run out of memory, and the
    // device's copy is only made once it has an owner.
    const std::string token = member->string;
    addWithAttributes(image, token, vqjsonlh::duplicate(member), nullptr, provider, false);
  }
}

// The member whose name is the token byte for byte; null when none is.
const cJSON* memberNamedExactly(const cJSON* object, const std::string& token) noexcept {
  for (const cJSON* member = object->child; member != nullptr; member = member->next) {
    if (member->string != nullptr && token == member->string) {
      return member;
    }
  }
  return nullptr;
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
  const cJSON* fileDevices = vqjsonlh::getObjectItem(root, kDevicesMember);
  for (; !iterator->atEnd(); iterator->next()) {
    const std::string token = iterator->getPersistentToken();
    const bool known = data_.find(token) != nullptr;
    // A known device's object is copied from the file's member of exactly
    // this token: a look-up by name would ignore letter case and could copy
    // the object of another device whose token differs only in case. A known
    // token that the file lacks is one this enumeration gave before (two
    // devices with one token): its copy is of nothing, an empty object that
    // the provider fills as a new device's, and it replaces that entry, so
    // the token keeps one entry with an object.
    const cJSON* member = known ? memberNamedExactly(fileDevices, token) : nullptr;
    cJSON* persisted = member != nullptr ? vqjsonlh::duplicate(member) : vqjsonlh::createObject();
    addWithAttributes(data_, token, persisted, iterator, provider, known);
  }
}

void Configuration::commit() {
  const cJSON* root = data_.getJson();
  if (lastWritten_.get() != nullptr && vqjsonlh::equal(lastWritten_.get(), root)) {
    return;
  }
  const std::string text = vqjsonlh::print(root);
  file_->writeAll(text.data(), text.size());
  // The copy of what was written is made once the file holds it whole: when
  // it cannot be made the failure is reported, the file keeps the new image
  // and the last copy stays, so that the next commit writes it again.
  lastWritten_.reset(vqjsonlh::duplicate(root));
  if (listener_ != nullptr) {
    listener_->update(data_);
  }
}

}  // namespace vqjsonconfig
