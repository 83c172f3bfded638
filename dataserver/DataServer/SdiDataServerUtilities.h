// Helpers of the configuration data store.
#pragma once
#include "dataserver/DataServer/ConfigData.h"
#include "dataserver/DataServer/DataServerErrors.h"

namespace SdiDataServer {

// The item as its concrete class; kErrorSoftwareFault "could not downcast
// data" when it is another.
template <class Item>
Item& downcastData(ConfigData& item) {
  auto* concrete = dynamic_cast<Item*>(&item);
  if (concrete == nullptr) {
    SDI_THROW_SOFTWARE_FAULT_AT("could not downcast data", "DataServer/SdiDataServerUtilities", 29);
  }
  return *concrete;
}

}  // namespace SdiDataServer
