// The components related to an item's owner.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// One related component: a 16-bit id and an 8-bit index, so the index ranges from 0 to 255.
struct RelatedComponentData : Record<RelatedComponentData> {
  static constexpr const char* kClassName = "RelatedComponentData";

  uint16_t id = 0;
  uint8_t index = 0;

  static constexpr auto describe() noexcept { return fields(&RelatedComponentData::id, &RelatedComponentData::index); }
};

// Top-level list at version 1; the components vector defaults to empty.
struct RelatedComponent : TopLevelRecord<RelatedComponent> {
  static constexpr const char* kClassName = "RelatedComponent";
  static constexpr Versions kVersions = onlyVersion(1);

  // Each element is a full RelatedComponentData record with its own class name.
  std::vector<RelatedComponentData> components;

  static constexpr auto describe() noexcept { return fields(&RelatedComponent::components); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::RelatedComponentData)
CALDATA_DECLARE_RECORD(CalDataC::RelatedComponent)
