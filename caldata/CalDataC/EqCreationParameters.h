// The equalizer creation parameters: two lists of entries.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// {u32, f64, f64, f64[], f64[], {f64, f64}[]}
struct EqCreationParametersDataEntry {
  uint32_t word = 0;
  double first = 0;
  double second = 0;
  // This list, secondList and pairs each carry their own length, so they may differ in size.
  std::vector<double> firstList;
  std::vector<double> secondList;
  std::vector<DoublePair> pairs;

  // The alias E only shortens the member pointers; the order matches the layout comment above the
  // struct.
  static constexpr auto describe() noexcept {
    using E = EqCreationParametersDataEntry;
    return fields(&E::word, &E::first, &E::second, &E::firstList, &E::secondList, &E::pairs);
  }
};

// Values come before data; the data entries use the namespace-level struct rather than a nested
// one.
struct EqCreationParameters : TopLevelRecord<EqCreationParameters> {
  static constexpr const char* kClassName = "EqCreationParameters";
  static constexpr Versions kVersions = onlyVersion(1);

  // {f64, u32[]}
  struct ValueEntry {
    double value = 0;
    // Unsigned 32-bit ids belonging to this entry's value, in the order held.
    std::vector<uint32_t> ids;

    static constexpr auto describe() noexcept { return fields(&ValueEntry::value, &ValueEntry::ids); }
  };

  std::vector<ValueEntry> values;
  // Each element is a full EqCreationParametersDataEntry with its three variable lists.
  std::vector<EqCreationParametersDataEntry> data;

  static constexpr auto describe() noexcept {
    return fields(&EqCreationParameters::values, &EqCreationParameters::data);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::EqCreationParameters)
