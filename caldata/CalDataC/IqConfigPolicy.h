// The IQ configuration policy: elements of a list of words and a list of
// {values, value} entries.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct IqConfigPolicy : TopLevelRecord<IqConfigPolicy> {
  static constexpr const char* kClassName = "IqConfigPolicy";
  static constexpr Versions kVersions = onlyVersion(1);

  // {f64[], f64}
  struct Entry {
    std::vector<double> values;
    double value = 0;

    static constexpr auto describe() noexcept { return fields(&Entry::values, &Entry::value); }
  };

  // {u32[], {f64[], f64}[]}
  struct Element {
    std::vector<uint32_t> ids;
    std::vector<Entry> entries;

    static constexpr auto describe() noexcept { return fields(&Element::ids, &Element::entries); }
  };

  std::vector<Element> elements;

  static constexpr auto describe() noexcept { return fields(&IqConfigPolicy::elements); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::IqConfigPolicy)
