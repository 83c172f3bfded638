// The shape shared by the IQ AC gain and the IQ impedance scalar data: a
// list of words, elements of two flagged values with their sub-entries, a
// number and a 128-bit value. Names gives the class name.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// {f64[], f64, f64}
struct IqScalarSubEntry {
  std::vector<double> values;
  double first = 0;
  double second = 0;

  static constexpr auto describe() noexcept {
    return fields(&IqScalarSubEntry::values, &IqScalarSubEntry::first, &IqScalarSubEntry::second);
  }
};

// {f64, bool, f64, bool, {f64[], f64, f64}[]}
struct IqScalarElement {
  double first = 0;
  bool firstFlag = false;
  double second = 0;
  bool secondFlag = false;
  std::vector<IqScalarSubEntry> entries;

  static constexpr auto describe() noexcept {
    return fields(&IqScalarElement::first, &IqScalarElement::firstFlag, &IqScalarElement::second,
                  &IqScalarElement::secondFlag, &IqScalarElement::entries);
  }
};

template <class Names>
struct IqScalarCalData : TopLevelRecord<IqScalarCalData<Names>> {
  static constexpr const char* kClassName = Names::kRecord;
  static constexpr Versions kVersions = onlyVersion(1);

  std::vector<uint32_t> ids;
  std::vector<IqScalarElement> elements;
  double value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&IqScalarCalData::ids, &IqScalarCalData::elements, &IqScalarCalData::value,
                  &IqScalarCalData::stamp);
  }
};

}  // namespace CalDataC
