// The vertical ranges of the IQ input.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct IqInVerticalRange : TopLevelRecord<IqInVerticalRange> {
  static constexpr const char* kClassName = "IqInVerticalRange";
  // Only version 2 of the stored form is declared.
  static constexpr Versions kVersions = onlyVersion(2);

  std::vector<double> ranges;
  // A std::vector<bool> is the packed specialization, so its elements are bit proxies rather than
  // bool references.
  std::vector<bool> flags;
  std::vector<double> first;
  std::vector<double> second;

  static constexpr auto describe() noexcept {
    // Stored order is ranges, flags, first, second.
    return fields(&IqInVerticalRange::ranges, &IqInVerticalRange::flags, &IqInVerticalRange::first,
                  &IqInVerticalRange::second);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::IqInVerticalRange)
