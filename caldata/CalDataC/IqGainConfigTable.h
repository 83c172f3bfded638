// The IQ gain configuration table: a list of values and a list of pairs of
// lists.
#pragma once
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct IqGainConfigTable : TopLevelRecord<IqGainConfigTable> {
  static constexpr const char* kClassName = "IqGainConfigTable";
  static constexpr Versions kVersions = onlyVersion(1);

  std::vector<double> values;
  std::vector<DoubleListPair> pairs;

  static constexpr auto describe() noexcept { return fields(&IqGainConfigTable::values, &IqGainConfigTable::pairs); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::IqGainConfigTable)
