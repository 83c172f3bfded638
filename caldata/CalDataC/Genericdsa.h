// Generic digital step attenuator data: two lists and a text.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct Genericdsa : TopLevelRecord<Genericdsa> {
  static constexpr const char* kClassName = "Genericdsa";
  static constexpr Versions kVersions = onlyVersion(1);

  std::vector<double> first;
  std::vector<double> second;
  String text;

  static constexpr auto describe() noexcept { return fields(&Genericdsa::first, &Genericdsa::second, &Genericdsa::text); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::Genericdsa)
