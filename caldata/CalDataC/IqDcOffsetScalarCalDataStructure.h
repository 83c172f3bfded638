// The IQ DC offset scalar calibration data. Version 3 stores entries of 13
// values; version 2, still read, stored 11, which are read as the first 11
// of the 13 (the last two 0). Written as version 3 only.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct IqDcOffsetScalarCalDataStructure : TopLevelRecord<IqDcOffsetScalarCalDataStructure> {
  static constexpr const char* kClassName = "IqDcOffsetScalarCalDataStructure";
  static constexpr Versions kVersions = Versions{2, 3, {3, 3, 3}, 3};

  struct Twelve {
    double v0 = 0, v1 = 0, v2 = 0, v3 = 0, v4 = 0, v5 = 0, v6 = 0, v7 = 0, v8 = 0, v9 = 0, v10 = 0, v11 = 0;

    static constexpr auto describe() noexcept {
      return fields(&Twelve::v0, &Twelve::v1, &Twelve::v2, &Twelve::v3, &Twelve::v4, &Twelve::v5, &Twelve::v6,
                    &Twelve::v7, &Twelve::v8, &Twelve::v9, &Twelve::v10, &Twelve::v11);
    }
  };

  struct Entry {
    double value = 0;
    Twelve values;

    static constexpr auto describe() noexcept { return fields(&Entry::value, &Entry::values); }
  };

  struct Element {
    std::vector<double> axis;
    std::vector<Entry> entries;

    static constexpr auto describe() noexcept { return fields(&Element::axis, &Element::entries); }
  };

  // The elements, read in the form of the stored version; written as
  // version 3. A version-2 list replaces the elements also when the input
  // ended before it.
  struct ElementsField {
    struct Codec {
      static constexpr uint64_t kMinimumSize = 4;
    };
    static constexpr bool kReadsWhenStopped = true;
    std::vector<Element> IqDcOffsetScalarCalDataStructure::*member;

    void read(IqDcOffsetScalarCalDataStructure& owner, tDataReader& reader, tStatus& status) const;
    void write(const IqDcOffsetScalarCalDataStructure& owner, tDataWriter& writer, tStatus& status) const;
  };

  std::vector<uint32_t> ids;
  std::vector<Element> elements;
  double value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    using R = IqDcOffsetScalarCalDataStructure;
    return fields(&R::ids, ElementsField{&R::elements}, &R::value, &R::stamp);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::IqDcOffsetScalarCalDataStructure)
