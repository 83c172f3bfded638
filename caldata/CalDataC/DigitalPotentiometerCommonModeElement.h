// The digital potentiometer of the common-mode circuit.
#pragma once
#include <cstdint>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// A top-level record made of one Settings group, at version 1 only.
struct DigitalPotentiometerCommonModeElement : TopLevelRecord<DigitalPotentiometerCommonModeElement> {
  static constexpr const char* kClassName = "DigitalPotentiometerCommonModeElement";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Settings {
    // Four doubles, all zero by default, followed by an unsigned 32-bit step count.
    double v0 = 0, v1 = 0, v2 = 0, v3 = 0;
    uint32_t steps = 0;

    // All five members are listed in declaration order, v0 through v3 then steps.
    static constexpr auto describe() noexcept {
      return fields(&Settings::v0, &Settings::v1, &Settings::v2, &Settings::v3, &Settings::steps);
    }
  };

  Settings settings;

  static constexpr auto describe() noexcept { return fields(&DigitalPotentiometerCommonModeElement::settings); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::DigitalPotentiometerCommonModeElement)
