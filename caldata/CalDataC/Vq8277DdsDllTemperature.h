// Temperature data of the 8277 LO module's DDS library: elements of
// single- and double-precision lists, a byte grid and a number, and a
// 128-bit value.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct Vq8277DdsDllTemperature : TopLevelRecord<Vq8277DdsDllTemperature> {
  static constexpr const char* kClassName = "Vq8277DdsDllTemperature";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Element {
    std::vector<float> temperatures;
    std::vector<double> values;
    Grid<uint8_t> registers;
    float value = 0;

    static constexpr auto describe() noexcept {
      return fields(&Element::temperatures, &Element::values, &Element::registers, &Element::value);
    }
  };

  std::vector<Element> elements;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&Vq8277DdsDllTemperature::elements, &Vq8277DdsDllTemperature::stamp);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::Vq8277DdsDllTemperature)
