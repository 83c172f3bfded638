// LO output measurement: four cascade descriptions, three configuration
// lists and two flags.
#pragma once
#include <vector>

#include "caldata/CalDataC/CascadeInfo.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// One configuration: a double, three double lists, then a second double, in the stored order.
struct LoOutConfiguration : Record<LoOutConfiguration> {
  static constexpr const char* kClassName = "LoOutConfiguration";

  double first = 0;
  std::vector<double> v0;
  std::vector<double> v1;
  std::vector<double> v2;
  double second = 0;

  static constexpr auto describe() noexcept {
    return fields(&LoOutConfiguration::first, &LoOutConfiguration::v0, &LoOutConfiguration::v1, &LoOutConfiguration::v2,
                  &LoOutConfiguration::second);
  }
};

// Four CascadeInfo descriptions are stored one after another, followed by the configurations and
// the two flags.
struct LoOutTable : Record<LoOutTable> {
  static constexpr const char* kClassName = "LoOutTable";

  // A plain nested struct with no class name. Its value comes before three lists of
  // LoOutConfiguration records.
  struct Configurations {
    double value = 0;
    std::vector<LoOutConfiguration> first;
    std::vector<LoOutConfiguration> second;
    std::vector<LoOutConfiguration> third;

    static constexpr auto describe() noexcept {
      return fields(&Configurations::value, &Configurations::first, &Configurations::second, &Configurations::third);
    }
  };

  // All four cascades use the CascadeInfo type from CascadeInfo.h, so a change to that type
  // affects each of them.
  CascadeInfo cascade0;
  CascadeInfo cascade1;
  CascadeInfo cascade2;
  CascadeInfo cascade3;
  Configurations configurations;
  // Both flags are bool members, stored last in the table.
  bool firstFlag = false;
  bool secondFlag = false;

  static constexpr auto describe() noexcept {
    return fields(&LoOutTable::cascade0, &LoOutTable::cascade1, &LoOutTable::cascade2, &LoOutTable::cascade3,
                  &LoOutTable::configurations, &LoOutTable::firstFlag, &LoOutTable::secondFlag);
  }
};

struct LoOutMeas : TopLevelRecord<LoOutMeas> {
  static constexpr const char* kClassName = "LoOutMeas";
  // Version 2 is the only version named for this record.
  static constexpr Versions kVersions = onlyVersion(2);

  LoOutTable table;

  static constexpr auto describe() noexcept { return fields(&LoOutMeas::table); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::LoOutConfiguration)
CALDATA_DECLARE_RECORD(CalDataC::LoOutTable)
CALDATA_DECLARE_RECORD(CalDataC::LoOutMeas)
