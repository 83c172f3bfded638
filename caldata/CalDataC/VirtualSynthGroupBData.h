// Data of the virtual synthesizer of group B: register entries, value list
// pairs, two arrays of arrays of list groups, values and five numbers.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct VirtualSynthGroupBData : TopLevelRecord<VirtualSynthGroupBData> {
  static constexpr const char* kClassName = "VirtualSynthGroupBData";
  static constexpr Versions kVersions = onlyVersion(5);

  struct Entry {
    uint8_t b0 = 0;
    uint8_t b1 = 0;
    uint8_t b2 = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t third = 0;

    static constexpr auto describe() noexcept {
      return fields(&Entry::b0, &Entry::b1, &Entry::b2, &Entry::first, &Entry::second, &Entry::third);
    }
  };

  // {i32[], f64[], f64[], Last[]} with Last f64 (third member) or i32 (fourth).
  template <class Last>
  struct Lists {
    std::vector<int32_t> indices;
    std::vector<double> first;
    std::vector<double> second;
    std::vector<Last> last;

    static constexpr auto describe() noexcept {
      return fields(&Lists::indices, &Lists::first, &Lists::second, &Lists::last);
    }
  };

  struct Quad {
    double v0 = 0, v1 = 0, v2 = 0, v3 = 0;

    static constexpr auto describe() noexcept { return fields(&Quad::v0, &Quad::v1, &Quad::v2, &Quad::v3); }
  };

  std::vector<Entry> entries;
  std::vector<DoubleListPair> listPairs;
  std::vector<std::vector<Lists<double>>> valueRows;  // arrays of arrays: each row with its own count
  std::vector<std::vector<Lists<int32_t>>> indexRows;
  std::vector<double> values;
  Quad quad;
  double first = 0;
  double second = 0;
  double third = 0;

  static constexpr auto describe() noexcept {
    return fields(&VirtualSynthGroupBData::entries, &VirtualSynthGroupBData::listPairs,
                  &VirtualSynthGroupBData::valueRows, &VirtualSynthGroupBData::indexRows,
                  &VirtualSynthGroupBData::values, &VirtualSynthGroupBData::quad, &VirtualSynthGroupBData::first,
                  &VirtualSynthGroupBData::second, &VirtualSynthGroupBData::third);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::VirtualSynthGroupBData)
