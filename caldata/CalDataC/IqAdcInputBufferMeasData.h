// Measured ADC input-buffer data.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// A top-level record of four fields with only version 1 declared; DoubleListPair and
// AdcMeasSettings come from the included headers.
struct IqAdcInputBufferMeasData : TopLevelRecord<IqAdcInputBufferMeasData> {
  static constexpr const char* kClassName = "IqAdcInputBufferMeasData";
  static constexpr Versions kVersions = onlyVersion(1);

  std::vector<uint32_t> ids;
  std::vector<DoubleListPair> lists;
  std::vector<double> values;
  AdcMeasSettings settings;

  static constexpr auto describe() noexcept {
    // Stored order is ids, lists, values, then settings.
    return fields(&IqAdcInputBufferMeasData::ids, &IqAdcInputBufferMeasData::lists, &IqAdcInputBufferMeasData::values,
                  &IqAdcInputBufferMeasData::settings);
  }
};

}  // namespace CalDataC

// Declares the record; IqAdcInputBufferMeasData.cpp defines it.
CALDATA_DECLARE_RECORD(CalDataC::IqAdcInputBufferMeasData)
