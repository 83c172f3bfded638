// The shape shared by the absolute and the relative reflectometer
// measurement tables: two cascades, per frequency four lists, the table's
// settings and a 128-bit value. Name gives the class name.
#pragma once
#include <vector>

#include "caldata/CalDataC/CalTableElements.h"
#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// {f64, f64[], f64[], f64[], f64[]}
struct ReflectometerMeasEntry {
  double frequency = 0;
  std::vector<double> v0;
  std::vector<double> v1;
  std::vector<double> v2;
  std::vector<double> v3;

  static constexpr auto describe() noexcept {
    return fields(&ReflectometerMeasEntry::frequency, &ReflectometerMeasEntry::v0, &ReflectometerMeasEntry::v1,
                  &ReflectometerMeasEntry::v2, &ReflectometerMeasEntry::v3);
  }
};

template <class Name>
struct ReflectometerCalMeasTableOf : TopLevelRecord<ReflectometerCalMeasTableOf<Name>> {
  static constexpr const char* kClassName = Name::kClassName;
  static constexpr Versions kVersions = onlyVersion(1);

  CascadeUids firstCascade;
  CascadeUids secondCascade;
  std::vector<ReflectometerMeasEntry> entries;
  MeasTableSettings settings;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&ReflectometerCalMeasTableOf::firstCascade, &ReflectometerCalMeasTableOf::secondCascade,
                  &ReflectometerCalMeasTableOf::entries, &ReflectometerCalMeasTableOf::settings,
                  &ReflectometerCalMeasTableOf::stamp);
  }
};

}  // namespace CalDataC
