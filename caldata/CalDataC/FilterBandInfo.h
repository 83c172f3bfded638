// Filter bands: a number and named numbers per band, and a text.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// Bands come first and the text comes after all of them.
struct FilterBandInfo : TopLevelRecord<FilterBandInfo> {
  static constexpr const char* kClassName = "FilterBandInfo";
  static constexpr Versions kVersions = onlyVersion(1);

  // A name paired with a double, held in each band's list.
  struct Named {
    String name;
    double value = 0;

    static constexpr auto describe() noexcept { return fields(&Named::name, &Named::value); }
  };

  // Each band has its own double and its own count of named values.
  struct Band {
    double value = 0;
    std::vector<Named> values;

    static constexpr auto describe() noexcept { return fields(&Band::value, &Band::values); }
  };

  std::vector<Band> bands;
  String text;

  // Changing this order changes the record's layout, so bands must stay ahead of text.
  static constexpr auto describe() noexcept { return fields(&FilterBandInfo::bands, &FilterBandInfo::text); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::FilterBandInfo)
