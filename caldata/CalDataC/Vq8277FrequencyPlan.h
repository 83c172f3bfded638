// Frequency plan of the 8277 LO module: values, 16-bit values and a grid.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct Vq8277FrequencyPlan : TopLevelRecord<Vq8277FrequencyPlan> {
  static constexpr const char* kClassName = "Vq8277FrequencyPlan";
  static constexpr Versions kVersions = onlyVersion(1);

  std::vector<double> frequencies;
  std::vector<int16_t> steps;
  Grid<double> plan;

  static constexpr auto describe() noexcept {
    return fields(&Vq8277FrequencyPlan::frequencies, &Vq8277FrequencyPlan::steps, &Vq8277FrequencyPlan::plan);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::Vq8277FrequencyPlan)
