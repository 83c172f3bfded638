// Settings of the LTC5587 detector.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct Ltc5587 : TopLevelRecord<Ltc5587> {
  static constexpr const char* kClassName = "Ltc5587";
  // Version 3 is the only version named for this record.
  static constexpr Versions kVersions = onlyVersion(3);

  double first = 0;
  double second = 0;
  uint32_t number = 0;
  std::vector<double> firstList;
  std::vector<double> secondList;

  // The fields sit directly on the top-level record, with no nested table, and are stored in the
  // order listed here.
  static constexpr auto describe() noexcept {
    return fields(&Ltc5587::first, &Ltc5587::second, &Ltc5587::number, &Ltc5587::firstList, &Ltc5587::secondList);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::Ltc5587)
