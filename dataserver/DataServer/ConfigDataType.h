// Record-type numbers of configuration data.
#pragma once
#include <cstdint>

namespace SdiDataServer {

// The class type of an item: the number of its record type. Partitions store
// class names, never these numbers. 0 is never valid; numbers above
// kLastStoredConfigDataType belong to in-process types that are never
// written to a partition.
enum ConfigDataType : int32_t {
  kConfigDataTypeInvalid = 0,
  kConfigDataTypeRedirect = 73,
};

inline constexpr int32_t kLastStoredConfigDataType = 9999;

}  // namespace SdiDataServer
