// The vertical ranges of the IQ output.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct IqOutVerticalRange : TopLevelRecord<IqOutVerticalRange> {
  static constexpr const char* kClassName = "IqOutVerticalRange";
  // Only version 1 is declared.
  static constexpr Versions kVersions = onlyVersion(1);

  std::vector<double> ranges;
  // Both flag lists are std::vector<bool>, whose elements are bit proxies, not bool objects.
  std::vector<bool> firstFlags;
  std::vector<bool> secondFlags;
  std::vector<uint32_t> ids;

  static constexpr auto describe() noexcept {
    // Stored order is ranges, firstFlags, secondFlags, ids.
    return fields(&IqOutVerticalRange::ranges, &IqOutVerticalRange::firstFlags, &IqOutVerticalRange::secondFlags,
                  &IqOutVerticalRange::ids);
  }
};

}  // namespace CalDataC

// Declares the record; IqOutVerticalRange.cpp defines it.
CALDATA_DECLARE_RECORD(CalDataC::IqOutVerticalRange)
