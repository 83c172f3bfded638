// Reflectometer gain calibration configuration: the reflectometer
// configuration table shape, whose entries hold per frequency a list and
// its gain states.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/CalTableElements.h"
#include "caldata/CalDataC/ReflectometerTableShapes.h"

namespace CalDataC {

// {f64[], f64, f64}
struct ReflectometerGainCalConfigSetting {
  std::vector<double> values;
  double first = 0;
  double second = 0;

  static constexpr auto describe() noexcept {
    return fields(&ReflectometerGainCalConfigSetting::values, &ReflectometerGainCalConfigSetting::first,
                  &ReflectometerGainCalConfigSetting::second);
  }
};

// {{f64[], f64, f64}[], i32[]}: a gain state of one frequency.
struct ReflectometerGainCalConfigState {
  std::vector<ReflectometerGainCalConfigSetting> settings;
  std::vector<int32_t> codes;

  static constexpr auto describe() noexcept {
    return fields(&ReflectometerGainCalConfigState::settings, &ReflectometerGainCalConfigState::codes);
  }
};

// {f64, f64[], {{f64[], f64, f64}[], i32[]}[]}
using ReflectometerGainCalConfigEntry = FrequencyEntry<ReflectometerGainCalConfigState>;

struct ReflectometerGainCalConfigName {
  static constexpr const char* kClassName = "ReflectometerGainCalConfig";
};
using ReflectometerGainCalConfig =
    ReflectometerConfigTableOf<ReflectometerGainCalConfigName, ReflectometerGainCalConfigEntry>;

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::ReflectometerGainCalConfig)
