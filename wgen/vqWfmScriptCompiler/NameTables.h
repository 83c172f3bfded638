// The marker and script-trigger names of the script language as the
// generation session gives them to the compiler: marker0 to marker3 and
// marker7, scripttrigger0 to scripttrigger3.
#pragma once
#include <cstdint>
#include <string>

#include "wgen/vqwgen/hwControl/HWRecords.h"

namespace vqwfmscriptcompiler {

inline void addLibraryNameTables(vqwgen::HWControlConfiguration& configuration) {
  for (uint32_t marker : {0u, 1u, 2u, 3u, 7u}) {
    configuration.markerNameMap.emplace("marker" + std::to_string(marker), marker);
  }
  for (uint32_t trigger = 0; trigger < 4; ++trigger) {
    configuration.scriptTriggerNameMap.emplace("scripttrigger" + std::to_string(trigger), trigger);
  }
}

}  // namespace vqwfmscriptcompiler
