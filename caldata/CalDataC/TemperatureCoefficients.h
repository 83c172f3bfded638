// Temperature coefficients: a list and a 2-D array; nested in the power
// sensor gain configuration.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct TemperatureCoefficients : Record<TemperatureCoefficients> {
  static constexpr const char* kClassName = "TemperatureCoefficients";

  std::vector<double> coefficients;
  Grid<double> grid;

  static constexpr auto describe() noexcept {
    return fields(&TemperatureCoefficients::coefficients, &TemperatureCoefficients::grid);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::TemperatureCoefficients)
