// Elements shared by the reflectometer, mismatch and leakage records: the
// settings of a measurement table, the frequency entry, and the two small
// record shapes that several of them store under their own class names.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// {f64, u32, u32}: the settings that close (or open) a measurement table.
struct MeasTableSettings {
  double value = 0;
  uint32_t first = 0;
  uint32_t second = 0;

  static constexpr auto describe() noexcept {
    return fields(&MeasTableSettings::value, &MeasTableSettings::first, &MeasTableSettings::second);
  }
};

// {f64, f64[], Item[]}: a frequency, its list and its items, the entry of
// many calibration tables.
template <class Item>
struct FrequencyEntry {
  double frequency = 0;
  std::vector<double> values;
  std::vector<Item> items;

  static constexpr auto describe() noexcept {
    return fields(&FrequencyEntry::frequency, &FrequencyEntry::values, &FrequencyEntry::items);
  }
};

// A nested record of two number lists; Name gives its class name.
template <class Name>
struct NumberListsRecord : Record<NumberListsRecord<Name>> {
  static constexpr const char* kClassName = Name::kClassName;

  std::vector<double> first;
  std::vector<double> second;

  static constexpr auto describe() noexcept {
    return fields(&NumberListsRecord::first, &NumberListsRecord::second);
  }
};

// A nested record of one list of pairs; Name gives its class name.
template <class Name>
struct PairListRecord : Record<PairListRecord<Name>> {
  static constexpr const char* kClassName = Name::kClassName;

  std::vector<DoublePair> pairs;

  static constexpr auto describe() noexcept { return fields(&PairListRecord::pairs); }
};

}  // namespace CalDataC
