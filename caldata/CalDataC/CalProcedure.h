// A calibration procedure: a text and named lists of component keys.
#pragma once
#include <vector>

#include "caldata/CalDataC/Uid.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct CalProcedure : TopLevelRecord<CalProcedure> {
  static constexpr const char* kClassName = "CalProcedure";
  static constexpr Versions kVersions = onlyVersion(1);

  // One named list of component keys; the procedure holds any number of these, each with its own
  // name.
  struct Step {
    String name;
    std::vector<Uid> components;

    static constexpr auto describe() noexcept { return fields(&Step::name, &Step::components); }
  };

  String text;
  std::vector<Step> steps;

  // The text comes before the steps, in declaration order.
  static constexpr auto describe() noexcept { return fields(&CalProcedure::text, &CalProcedure::steps); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::CalProcedure)
