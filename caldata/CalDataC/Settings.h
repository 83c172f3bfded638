// Settings of a band: four lists of values, one after the other.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// {f64[], f64[], f64[], f64[]}
struct FourDoubleLists {
  std::vector<double> first;
  std::vector<double> second;
  std::vector<double> third;
  std::vector<double> fourth;

  static constexpr auto describe() noexcept {
    return fields(&FourDoubleLists::first, &FourDoubleLists::second, &FourDoubleLists::third,
                  &FourDoubleLists::fourth);
  }
};

struct Settings : Record<Settings> {
  static constexpr const char* kClassName = "Settings";

  FourDoubleLists lists;

  static constexpr auto describe() noexcept { return fields(&Settings::lists); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::Settings)
