/*
 * Looks up the configuration data type registered for a C++ type. A type with no registration
 * throws a software fault instead of returning a value.
 */
#include "dataserver/DataServer/ConfigDataUtilities.h"
#include "dataserver/DataServer/DataServerErrors.h"

namespace SdiDataServer {

ConfigDataType ConfigDataClassMapping::getTypeOf(const std::type_info& type) const {
  const auto entry = typeMap_.find(std::type_index(type));
  if (entry == typeMap_.end()) {
    SDI_THROW_SOFTWARE_FAULT_AT("could not find config data type", "DataServer/ConfigDataMapping", 20);
  }
  return entry->second;
}

}  // namespace SdiDataServer
