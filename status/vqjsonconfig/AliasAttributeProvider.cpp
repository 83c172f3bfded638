/*
 * Gives a present device an alias string in its persisted object unless it already has one; a call
 * without an iterator leaves the object unchanged.
 */
#include "status/vqjsonconfig/AliasAttributeProvider.h"

#include "status/vqjsonlh/jsonlh.h"

namespace vqjsonconfig {

void AliasAttributeProvider::provideAttributes(DeviceIteratorInterface* iterator, ConfigurationData& image,
                                               cJSON* persisted, cJSON* /*transient*/) {
  if (iterator == nullptr || cJSON_GetObjectItem(persisted, kAliasMember) != nullptr) {
    return;
  }
  // The owner frees the new string if adding it throws; releasing only after the add leaves
  // persisted as its sole owner.
  vqjsonlh::JsonItemPtr alias(vqjsonlh::createStringFromString(factory_.createAlias(*iterator, image)));
  vqjsonlh::addItemToObject(persisted, kAliasMember, alias.get());
  alias.release();
}

}  // namespace vqjsonconfig
