// ADC input-buffer current data.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct AdcInputBufferCurrentStructures : TopLevelRecord<AdcInputBufferCurrentStructures> {
  static constexpr const char* kClassName = "AdcInputBufferCurrentStructures";
  static constexpr Versions kVersions = onlyVersion(1);

  // A plain nested struct with no class name of its own, unlike the top-level record; the record
  // holds a list of them.
  struct Current {
    double first = 0;
    double second = 0;
    std::vector<uint32_t> firstIds;
    std::vector<uint32_t> secondIds;
    std::vector<DoubleListPair> lists;
    std::vector<double> values;
    Grid<DoublePair> grid;

    // All seven members are listed in declaration order, and a member added here without being
    // listed is left out of the field list.
    static constexpr auto describe() noexcept {
      return fields(&Current::first, &Current::second, &Current::firstIds, &Current::secondIds, &Current::lists,
                    &Current::values, &Current::grid);
    }
  };

  // The top level repeats the pair of identifier lists that each Current also carries.
  std::vector<uint32_t> firstIds;
  std::vector<uint32_t> secondIds;
  std::vector<Current> currents;
  double value = 0;
  uint128 stamp{};

  // All five members are listed in declaration order, with the current list ahead of the closing
  // value and 128-bit stamp.
  static constexpr auto describe() noexcept {
    return fields(&AdcInputBufferCurrentStructures::firstIds, &AdcInputBufferCurrentStructures::secondIds,
                  &AdcInputBufferCurrentStructures::currents, &AdcInputBufferCurrentStructures::value,
                  &AdcInputBufferCurrentStructures::stamp);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::AdcInputBufferCurrentStructures)
