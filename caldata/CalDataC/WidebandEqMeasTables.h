// The nested records from which the receive and transmit wideband equalizer
// measurement tables are built: settings subsets with their gain states,
// measurement parameters, filter parameters and the measured response with
// its frequency-offset arrays. None is stored by itself.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct WidebandEqMeasTablesGainStates : Record<WidebandEqMeasTablesGainStates> {
  static constexpr const char* kClassName = "WidebandEqMeasTablesGainStates";

  std::vector<double> first;
  std::vector<double> second;
  std::vector<double> third;
  std::vector<double> fourth;
  bool flag = false;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTablesGainStates::first, &WidebandEqMeasTablesGainStates::second,
                  &WidebandEqMeasTablesGainStates::third, &WidebandEqMeasTablesGainStates::fourth,
                  &WidebandEqMeasTablesGainStates::flag);
  }
};

struct WidebandEqMeasTablesSettings : Record<WidebandEqMeasTablesSettings> {
  static constexpr const char* kClassName = "WidebandEqMeasTablesSettings";

  uint16_t value = 0;
  WidebandEqMeasTablesGainStates gainStates;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTablesSettings::value, &WidebandEqMeasTablesSettings::gainStates);
  }
};

struct WidebandEqMeasTablesSettingsSubset : Record<WidebandEqMeasTablesSettingsSubset> {
  static constexpr const char* kClassName = "WidebandEqMeasTablesSettingsSubset";

  WidebandEqMeasTablesSettings own;
  std::vector<WidebandEqMeasTablesSettings> further;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTablesSettingsSubset::own, &WidebandEqMeasTablesSettingsSubset::further);
  }
};

struct WidebandEqMeasTablesMeasurementParameters : Record<WidebandEqMeasTablesMeasurementParameters> {
  static constexpr const char* kClassName = "WidebandEqMeasTablesMeasurementParameters";

  uint32_t word = 0;
  double first = 0;
  double second = 0;
  double third = 0;
  double fourth = 0;
  std::vector<double> firstList;
  std::vector<double> secondList;

  static constexpr auto describe() noexcept {
    using M = WidebandEqMeasTablesMeasurementParameters;
    return fields(&M::word, &M::first, &M::second, &M::third, &M::fourth, &M::firstList, &M::secondList);
  }
};

// {{f64, f64}, f64, f64}
struct WidebandEqMeasTablesFreqResponseEntry {
  DoublePair pair;
  double third = 0;
  double fourth = 0;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTablesFreqResponseEntry::pair, &WidebandEqMeasTablesFreqResponseEntry::third,
                  &WidebandEqMeasTablesFreqResponseEntry::fourth);
  }
};

struct WidebandEqMeasTablesFreqResponseParameters : Record<WidebandEqMeasTablesFreqResponseParameters> {
  static constexpr const char* kClassName = "WidebandEqMeasTablesFreqResponseParameters";

  int32_t value = 0;
  std::vector<WidebandEqMeasTablesFreqResponseEntry> entries;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTablesFreqResponseParameters::value,
                  &WidebandEqMeasTablesFreqResponseParameters::entries);
  }
};

// {{f64, f64}, f64}
struct WidebandEqMeasTablesImpairmentEntry {
  DoublePair pair;
  double third = 0;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTablesImpairmentEntry::pair, &WidebandEqMeasTablesImpairmentEntry::third);
  }
};

struct WidebandEqMeasTablesImpairmentParameters : Record<WidebandEqMeasTablesImpairmentParameters> {
  static constexpr const char* kClassName = "WidebandEqMeasTablesImpairmentParameters";

  int32_t value = 0;
  std::vector<WidebandEqMeasTablesImpairmentEntry> entries;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTablesImpairmentParameters::value,
                  &WidebandEqMeasTablesImpairmentParameters::entries);
  }
};

// {{bool, f64, f64}, {f64, f64}}: the closing group of the filter parameters.
struct WidebandEqMeasTablesFilterShape {
  struct Flagged {
    bool flag = false;
    double first = 0;
    double second = 0;

    static constexpr auto describe() noexcept { return fields(&Flagged::flag, &Flagged::first, &Flagged::second); }
  };

  Flagged flagged;
  DoublePair pair;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTablesFilterShape::flagged, &WidebandEqMeasTablesFilterShape::pair);
  }
};

struct WidebandEqMeasTablesFilterParameters : Record<WidebandEqMeasTablesFilterParameters> {
  static constexpr const char* kClassName = "WidebandEqMeasTablesFilterParameters";

  double value = 0;
  int32_t first = 0;
  int32_t second = 0;
  WidebandEqMeasTablesFreqResponseParameters freqResponse;
  WidebandEqMeasTablesImpairmentParameters impairment;
  WidebandEqMeasTablesFilterShape shape;

  static constexpr auto describe() noexcept {
    using F = WidebandEqMeasTablesFilterParameters;
    return fields(&F::value, &F::first, &F::second, &F::freqResponse, &F::impairment, &F::shape);
  }
};

struct WidebandEqMeasTablesMeasurements : Record<WidebandEqMeasTablesMeasurements> {
  static constexpr const char* kClassName = "WidebandEqMeasTablesMeasurements";

  double v0 = 0, v1 = 0, v2 = 0, v3 = 0, v4 = 0, v5 = 0;

  static constexpr auto describe() noexcept {
    using M = WidebandEqMeasTablesMeasurements;
    return fields(&M::v0, &M::v1, &M::v2, &M::v3, &M::v4, &M::v5);
  }
};

struct WidebandEqMeasTablesFrequencyOffsetsArray : Record<WidebandEqMeasTablesFrequencyOffsetsArray> {
  static constexpr const char* kClassName = "WidebandEqMeasTablesFrequencyOffsetsArray";

  uint16_t value = 0;
  std::vector<WidebandEqMeasTablesMeasurements> measurements;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTablesFrequencyOffsetsArray::value,
                  &WidebandEqMeasTablesFrequencyOffsetsArray::measurements);
  }
};

struct WidebandEqMeasTablesResponse : Record<WidebandEqMeasTablesResponse> {
  static constexpr const char* kClassName = "WidebandEqMeasTablesResponse";

  std::vector<double> first;
  std::vector<double> second;
  std::vector<Grid<WidebandEqMeasTablesFrequencyOffsetsArray>> offsetGrids;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTablesResponse::first, &WidebandEqMeasTablesResponse::second,
                  &WidebandEqMeasTablesResponse::offsetGrids);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTablesGainStates)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTablesSettings)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTablesSettingsSubset)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTablesMeasurementParameters)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTablesFreqResponseParameters)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTablesImpairmentParameters)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTablesFilterParameters)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTablesMeasurements)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTablesFrequencyOffsetsArray)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTablesResponse)
