// The cascades of the device: a key list, the cascades (each a key list of
// its own length) and a second key list.
#pragma once
#include <vector>

#include "caldata/CalDataC/Uid.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct CascadeFactory : TopLevelRecord<CascadeFactory> {
  static constexpr const char* kClassName = "CascadeFactory";
  static constexpr Versions kVersions = onlyVersion(3);

  std::vector<Uid> components;
  std::vector<std::vector<Uid>> cascades;
  std::vector<Uid> others;

  static constexpr auto describe() noexcept {
    return fields(&CascadeFactory::components, &CascadeFactory::cascades, &CascadeFactory::others);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::CascadeFactory)
