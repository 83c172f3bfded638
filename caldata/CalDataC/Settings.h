// Settings of a band: four lists of values, one after the other.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct Settings : Record<Settings> {
  static constexpr const char* kClassName = "Settings";

  std::vector<double> first;
  std::vector<double> second;
  std::vector<double> third;
  std::vector<double> fourth;

  static constexpr auto describe() noexcept {
    return fields(&Settings::first, &Settings::second, &Settings::third, &Settings::fourth);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::Settings)
