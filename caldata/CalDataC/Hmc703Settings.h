// Settings of the HMC703 synthesizer: a number and eight register bytes per
// entry.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// A top-level stored record holding a list of entries; only version 1 of its stored form is
// declared.
struct Hmc703Settings : TopLevelRecord<Hmc703Settings> {
  static constexpr const char* kClassName = "Hmc703Settings";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Entry {
    double value = 0;
    // Eight bytes kept as separate fields so that describe can list each one in order after value.
    uint8_t b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, b7 = 0;

    static constexpr auto describe() noexcept {
      // Stored order is value, then b0 through b7.
      return fields(&Entry::value, &Entry::b0, &Entry::b1, &Entry::b2, &Entry::b3, &Entry::b4, &Entry::b5, &Entry::b6,
                    &Entry::b7);
    }
  };

  // Entries are kept in stored order.
  std::vector<Entry> entries;

  static constexpr auto describe() noexcept { return fields(&Hmc703Settings::entries); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::Hmc703Settings)
