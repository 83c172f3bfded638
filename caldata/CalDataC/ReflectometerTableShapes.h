// The shapes that several reflectometer records share, each under the class
// name that Name gives and with the entries of its own class:
// - a configuration table: a cascade, a name, the entries, a
//   single-precision number and a 128-bit value;
// - a measurement table: two cascades, the entries, the table's settings
//   and a 128-bit value.
#pragma once
#include <vector>

#include "caldata/CalDataC/CalTableElements.h"
#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

template <class Name, class Entry>
struct ReflectometerConfigTableOf : TopLevelRecord<ReflectometerConfigTableOf<Name, Entry>> {
  static constexpr const char* kClassName = Name::kClassName;
  static constexpr Versions kVersions = onlyVersion(1);

  CascadeUids cascade;
  String name;
  std::vector<Entry> entries;
  float value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&ReflectometerConfigTableOf::cascade, &ReflectometerConfigTableOf::name,
                  &ReflectometerConfigTableOf::entries, &ReflectometerConfigTableOf::value,
                  &ReflectometerConfigTableOf::stamp);
  }
};

template <class Name, class Entry>
struct ReflectometerMeasTableOf : TopLevelRecord<ReflectometerMeasTableOf<Name, Entry>> {
  static constexpr const char* kClassName = Name::kClassName;
  static constexpr Versions kVersions = onlyVersion(1);

  CascadeUids firstCascade;
  CascadeUids secondCascade;
  std::vector<Entry> entries;
  MeasTableSettings settings;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&ReflectometerMeasTableOf::firstCascade, &ReflectometerMeasTableOf::secondCascade,
                  &ReflectometerMeasTableOf::entries, &ReflectometerMeasTableOf::settings,
                  &ReflectometerMeasTableOf::stamp);
  }
};

// {f64, f64[], f64[], f64[], f64[]}: an entry of the absolute and the
// relative measurement tables.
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

}  // namespace CalDataC
