// Reflectometer gain calibration configuration: the cascade, a name, per
// frequency a list and its gain states, a single-precision number and a
// 128-bit value.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct ReflectometerGainCalConfig : TopLevelRecord<ReflectometerGainCalConfig> {
  static constexpr const char* kClassName = "ReflectometerGainCalConfig";
  static constexpr Versions kVersions = onlyVersion(1);

  // {f64[], f64, f64}
  struct Setting {
    std::vector<double> values;
    double first = 0;
    double second = 0;

    static constexpr auto describe() noexcept { return fields(&Setting::values, &Setting::first, &Setting::second); }
  };

  // {{f64[], f64, f64}[], i32[]}
  struct State {
    std::vector<Setting> settings;
    std::vector<int32_t> codes;

    static constexpr auto describe() noexcept { return fields(&State::settings, &State::codes); }
  };

  struct Entry {
    double frequency = 0;
    std::vector<double> values;
    std::vector<State> states;

    static constexpr auto describe() noexcept { return fields(&Entry::frequency, &Entry::values, &Entry::states); }
  };

  CascadeUids cascade;
  String name;
  std::vector<Entry> entries;
  float value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&ReflectometerGainCalConfig::cascade, &ReflectometerGainCalConfig::name,
                  &ReflectometerGainCalConfig::entries, &ReflectometerGainCalConfig::value,
                  &ReflectometerGainCalConfig::stamp);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::ReflectometerGainCalConfig)
