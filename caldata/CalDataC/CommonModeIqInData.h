// Common-mode data of the IQ input.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct CommonModeIqInData : TopLevelRecord<CommonModeIqInData> {
  static constexpr const char* kClassName = "CommonModeIqInData";
  static constexpr Versions kVersions = onlyVersion(1);

  // Each number is followed by its own bool, so the fields alternate value, flag three times.
  struct Setting {
    double first = 0;
    bool firstSet = false;
    double second = 0;
    bool secondSet = false;
    double third = 0;
    bool thirdSet = false;

    // Listed in declaration order, which keeps each flag directly after its number.
    static constexpr auto describe() noexcept {
      return fields(&Setting::first, &Setting::firstSet, &Setting::second, &Setting::secondSet, &Setting::third,
                    &Setting::thirdSet);
    }
  };

  // A list of numbers followed by two closing numbers; the record holds a list of these curves.
  struct Curve {
    std::vector<double> values;
    double first = 0;
    double second = 0;

    static constexpr auto describe() noexcept { return fields(&Curve::values, &Curve::first, &Curve::second); }
  };

  std::vector<Setting> settings;
  std::vector<uint32_t> ids;
  std::vector<Curve> curves;
  double v0 = 0, v1 = 0, v2 = 0, v3 = 0, v4 = 0;
  uint32_t first = 0;
  uint32_t second = 0;

  // Ten members in declaration order: the settings, identifiers and curves, then five numbers and
  // two words.
  static constexpr auto describe() noexcept {
    return fields(&CommonModeIqInData::settings, &CommonModeIqInData::ids, &CommonModeIqInData::curves,
                  &CommonModeIqInData::v0, &CommonModeIqInData::v1, &CommonModeIqInData::v2, &CommonModeIqInData::v3,
                  &CommonModeIqInData::v4, &CommonModeIqInData::first, &CommonModeIqInData::second);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::CommonModeIqInData)
