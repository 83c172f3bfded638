// The wideband equalizer measurement table: measured bands with their
// settings subsets, measurement and filter parameters and response.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/BandTableFamily.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct WidebandEqMeasTableNames {
  static constexpr const char* kRecord = "WidebandEqMeasTableWidebandEqMeasTable";
  static constexpr const char* kTable = "WidebandEqMeasTableTable";
  static constexpr const char* kBand = "WidebandEqMeasTableBand";
  static constexpr const char* kFilterParameters = "WidebandEqMeasTableFilterParameters";
  static constexpr const char* kQCorrections = "WidebandEqMeasTableQCorrections";
  static constexpr uint8_t kVersion = 2;
};

using WidebandEqMeasTableFilterParameters = BandFilterParameters<WidebandEqMeasTableNames>;
using WidebandEqMeasTableQCorrections = BandQCorrections<WidebandEqMeasTableNames>;

// {f64[], f64[], f64[], f64[]}
struct WidebandEqMeasTableSettingsLists {
  std::vector<double> first;
  std::vector<double> second;
  std::vector<double> third;
  std::vector<double> fourth;

  static constexpr auto describe() noexcept {
    using L = WidebandEqMeasTableSettingsLists;
    return fields(&L::first, &L::second, &L::third, &L::fourth);
  }
};

struct WidebandEqMeasTableSettings : Record<WidebandEqMeasTableSettings> {
  static constexpr const char* kClassName = "WidebandEqMeasTableSettings";

  uint16_t value = 0;
  WidebandEqMeasTableSettingsLists lists;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTableSettings::value, &WidebandEqMeasTableSettings::lists);
  }
};

struct WidebandEqMeasTableSettingsSubset : Record<WidebandEqMeasTableSettingsSubset> {
  static constexpr const char* kClassName = "WidebandEqMeasTableSettingsSubset";

  WidebandEqMeasTableSettings own;
  std::vector<WidebandEqMeasTableSettings> further;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTableSettingsSubset::own, &WidebandEqMeasTableSettingsSubset::further);
  }
};

struct WidebandEqMeasTableMeasurmentParameter : Record<WidebandEqMeasTableMeasurmentParameter> {
  static constexpr const char* kClassName = "WidebandEqMeasTableMeasurmentParameter";

  uint32_t word = 0;
  double first = 0;
  double second = 0;
  double third = 0;
  double fourth = 0;
  std::vector<double> firstList;
  std::vector<double> secondList;

  static constexpr auto describe() noexcept {
    using M = WidebandEqMeasTableMeasurmentParameter;
    return fields(&M::word, &M::first, &M::second, &M::third, &M::fourth, &M::firstList, &M::secondList);
  }
};

struct WidebandEqMeasTableFrequencyOffsetsArray : Record<WidebandEqMeasTableFrequencyOffsetsArray> {
  static constexpr const char* kClassName = "WidebandEqMeasTableFrequencyOffsetsArray";

  uint16_t value = 0;
  std::vector<WidebandEqMeasTableQCorrections> corrections;

  static constexpr auto describe() noexcept {
    return fields(&WidebandEqMeasTableFrequencyOffsetsArray::value,
                  &WidebandEqMeasTableFrequencyOffsetsArray::corrections);
  }
};

using WidebandEqMeasTableResponseEntry = BandResponseEntry;

struct WidebandEqMeasTableResponse : Record<WidebandEqMeasTableResponse> {
  static constexpr const char* kClassName = "WidebandEqMeasTableResponse";

  double first = 0;
  double second = 0;
  double third = 0;
  double fourth = 0;
  std::vector<Grid<WidebandEqMeasTableFrequencyOffsetsArray>> offsetGrids;
  std::vector<Grid<WidebandEqMeasTableResponseEntry>> responseGrids;

  static constexpr auto describe() noexcept {
    using R = WidebandEqMeasTableResponse;
    return fields(&R::first, &R::second, &R::third, &R::fourth, &R::offsetGrids, &R::responseGrids);
  }
};

using WidebandEqMeasTableBand = BandOfTable<WidebandEqMeasTableNames, WidebandEqMeasTableSettingsSubset,
                                            WidebandEqMeasTableMeasurmentParameter, WidebandEqMeasTableResponse>;
using WidebandEqMeasTableTable = BandTable<WidebandEqMeasTableNames, WidebandEqMeasTableBand>;
using WidebandEqMeasTableWidebandEqMeasTable = BandTableRecord<WidebandEqMeasTableNames, WidebandEqMeasTableTable>;

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableFilterParameters)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableQCorrections)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableSettings)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableSettingsSubset)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableMeasurmentParameter)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableFrequencyOffsetsArray)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableResponse)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableBand)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableTable)
CALDATA_DECLARE_RECORD(CalDataC::WidebandEqMeasTableWidebandEqMeasTable)
