// Static power detector data: pairs of lists.
#pragma once
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct PowerDetectorStatic : TopLevelRecord<PowerDetectorStatic> {
  static constexpr const char* kClassName = "PowerDetectorStatic";
  static constexpr Versions kVersions = onlyVersion(1);

  // Stored as a u32 count followed by each pair through its own codec. On read, the vector takes
  // the count only if sizable() accepts it.
  std::vector<DoubleListPair> entries;

  static constexpr auto describe() noexcept { return fields(&PowerDetectorStatic::entries); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::PowerDetectorStatic)
