// ADC predistortion measurement data: four cascades, the measured elements
// and component keys.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/CascadeUids.h"
#include "caldata/CalDataC/Uid.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct AdcPredistortionMeasData : TopLevelRecord<AdcPredistortionMeasData> {
  static constexpr const char* kClassName = "AdcPredistortionMeasData";
  static constexpr Versions kVersions = onlyVersion(1);

  // Four parallel number lists, grouped so that an Element can hold a list of them.
  struct Lists {
    std::vector<double> v0, v1, v2, v3;

    static constexpr auto describe() noexcept { return fields(&Lists::v0, &Lists::v1, &Lists::v2, &Lists::v3); }
  };

  struct Element {
    double first = 0;
    double second = 0;
    std::vector<uint32_t> firstIds;
    std::vector<uint32_t> secondIds;
    std::vector<Lists> lists;
    std::vector<double> values;
    double value = 0;
    std::vector<double> others;
    // The closing settings are three numbers, a word and a byte, the same shape used by the other
    // ADC measurement records.
    AdcMeasSettings settings;

    // All nine members are listed in declaration order; a new member must be added to this list to
    // be part of the field list.
    static constexpr auto describe() noexcept {
      return fields(&Element::first, &Element::second, &Element::firstIds, &Element::secondIds, &Element::lists,
                    &Element::values, &Element::value, &Element::others, &Element::settings);
    }
  };

  // Four separate CascadeUids members rather than a list, so each one is a nested record carrying
  // its own class name.
  CascadeUids cascade0;
  CascadeUids cascade1;
  CascadeUids cascade2;
  CascadeUids cascade3;
  std::vector<Element> elements;
  std::vector<Uid> components;

  // Six members in declaration order: the four cascades first, then the elements, then the
  // component keys.
  static constexpr auto describe() noexcept {
    return fields(&AdcPredistortionMeasData::cascade0, &AdcPredistortionMeasData::cascade1,
                  &AdcPredistortionMeasData::cascade2, &AdcPredistortionMeasData::cascade3,
                  &AdcPredistortionMeasData::elements, &AdcPredistortionMeasData::components);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::AdcPredistortionMeasData)
