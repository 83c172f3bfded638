// The nested records from which the receive and transmit wideband equalizer
// measurement tables are built: settings subsets with their gain states,
// measurement parameters, filter parameters and the measured response with
// its frequency-offset arrays. None is stored by itself.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/NamedRecords.h"
#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/Settings.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// A nested record, stored as its four double lists and then the flag, with no header of its own.
struct WidebandEqMeasTablesGainStates : Record<WidebandEqMeasTablesGainStates> {
  static constexpr const char* kClassName = "WidebandEqMeasTablesGainStates";

  FourDoubleLists lists;
  bool flag = false;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTablesGainStates::lists, &WidebandEqMeasTablesGainStates::flag);
  }
};

// The u16 comes first, then the gain states as their fields, with no count or header between them.
struct WidebandEqMeasTablesSettings : Record<WidebandEqMeasTablesSettings> {
  static constexpr const char* kClassName = "WidebandEqMeasTablesSettings";

  uint16_t value = 0;
  WidebandEqMeasTablesGainStates gainStates;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTablesSettings::value, &WidebandEqMeasTablesSettings::gainStates);
  }
};

using WidebandEqMeasTablesSettingsSubset =
    SettingsSubsetOf<"WidebandEqMeasTablesSettingsSubset", WidebandEqMeasTablesSettings>;

using WidebandEqMeasTablesMeasurementParameters =
    MeasurementParametersOf<"WidebandEqMeasTablesMeasurementParameters">;

// {{f64, f64}, f64, f64}
struct WidebandEqMeasTablesFreqResponseEntry {
  // DoublePair is stored inline, so each entry is four consecutive doubles.
  DoublePair pair;
  double third = 0;
  double fourth = 0;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTablesFreqResponseEntry::pair, &WidebandEqMeasTablesFreqResponseEntry::third,
                  &WidebandEqMeasTablesFreqResponseEntry::fourth);
  }
};

using WidebandEqMeasTablesFreqResponseParameters =
    ValueAndList<"WidebandEqMeasTablesFreqResponseParameters", int32_t, WidebandEqMeasTablesFreqResponseEntry>;

// {{f64, f64}, f64}
struct WidebandEqMeasTablesImpairmentEntry {
  // Each entry is three consecutive doubles: the pair, then third.
  DoublePair pair;
  double third = 0;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTablesImpairmentEntry::pair, &WidebandEqMeasTablesImpairmentEntry::third);
  }
};

using WidebandEqMeasTablesImpairmentParameters =
    ValueAndList<"WidebandEqMeasTablesImpairmentParameters", int32_t, WidebandEqMeasTablesImpairmentEntry>;

// {{bool, f64, f64}, {f64, f64}}: the closing group of the filter parameters.
struct WidebandEqMeasTablesFilterShape {
  struct Flagged {
    bool flag = false;
    double first = 0;
    double second = 0;

    static constexpr auto describe() noexcept { return fields(&Flagged::flag, &Flagged::first, &Flagged::second); }
  };

  // The flagged group and the pair make five stored values: a bool and four doubles.
  Flagged flagged;
  DoublePair pair;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTablesFilterShape::flagged, &WidebandEqMeasTablesFilterShape::pair);
  }
};

// Stored as value, the two i32, the frequency-response and impairment records by their fields, and
// then the shape.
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

// Six doubles stored from v0 to v5 with no count, so adding one changes the layout of every
// frequency-offset array.
struct WidebandEqMeasTablesMeasurements : Record<WidebandEqMeasTablesMeasurements> {
  static constexpr const char* kClassName = "WidebandEqMeasTablesMeasurements";

  double v0 = 0, v1 = 0, v2 = 0, v3 = 0, v4 = 0, v5 = 0;

  static constexpr auto describe() noexcept {
    using M = WidebandEqMeasTablesMeasurements;
    return fields(&M::v0, &M::v1, &M::v2, &M::v3, &M::v4, &M::v5);
  }
};

using WidebandEqMeasTablesFrequencyOffsetsArray =
    ValueAndList<"WidebandEqMeasTablesFrequencyOffsetsArray", uint16_t, WidebandEqMeasTablesMeasurements>;

}  // namespace CalDataC

namespace sdiSerialization {
// A grid of frequency-offset arrays, each through its writeFields.
template <>
inline constexpr bool kNamedGridWriter<CalDataC::WidebandEqMeasTablesFrequencyOffsetsArray> = true;
// Must be declared before its first use in any source. The definition lives in the source file and
// must match this signature.
template <>
void tDataWriter::write2dArray<CalDataC::WidebandEqMeasTablesFrequencyOffsetsArray>(
    const std::vector<std::vector<CalDataC::WidebandEqMeasTablesFrequencyOffsetsArray>>& rows,
    nVQAPALS100::tStatus& status) noexcept;
}  // namespace sdiSerialization

namespace CalDataC {

using WidebandEqMeasTablesResponse =
    TwoListsAnd<"WidebandEqMeasTablesResponse", Grid<WidebandEqMeasTablesFrequencyOffsetsArray>>;

}  // namespace CalDataC

// Each record here is instantiated only in the source file. These declarations keep other sources
// from instantiating Record again.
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
