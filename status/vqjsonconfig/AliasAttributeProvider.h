// Gives every device that is present now and has no "alias" member yet the
// alias its factory makes for it (for the library's factory: none, the
// empty text). Devices that come only from the file are left as they are.
#pragma once
#include <string>

#include "status/vqjsonconfig/ConfigurationInterfaces.h"

namespace vqjsonconfig {

inline constexpr const char* kAliasMember = "alias";

// Makes the first alias of a device seen for the first time.
class AliasFactoryInterface {
 public:
  virtual ~AliasFactoryInterface() = default;
  virtual std::string createAlias(DeviceIteratorInterface& iterator, const ConfigurationData& image) = 0;
};

class AliasAttributeProvider final : public AttributeProviderInterface {
 public:
  // The factory is borrowed.
  explicit AliasAttributeProvider(AliasFactoryInterface& factory) : factory_(factory) {}
  AliasAttributeProvider(const AliasAttributeProvider&) = delete;
  AliasAttributeProvider& operator=(const AliasAttributeProvider&) = delete;

  void provideAttributes(DeviceIteratorInterface* iterator, ConfigurationData& image, cJSON* persisted,
                         cJSON* transient) override;

 private:
  AliasFactoryInterface& factory_;
};

}  // namespace vqjsonconfig
