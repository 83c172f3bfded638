// Small nested records of one shape that several tables hold under class
// names of their own: the class name is a template argument.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// A class name as a template argument.
template <size_t N>
struct RecordName {
  char text[N] = {};
  constexpr RecordName(const char (&name)[N]) noexcept { std::copy_n(name, N, text); }
};

// A value, then a list.
template <RecordName Name, class Value, class Element>
struct ValueAndList : Record<ValueAndList<Name, Value, Element>> {
  static constexpr const char* kClassName = Name.text;

  Value value{};
  std::vector<Element> list;

  static constexpr auto describe() noexcept { return fields(&ValueAndList::value, &ValueAndList::list); }
};

// Two lists of values, then a list of elements.
template <RecordName Name, class Element>
struct TwoListsAnd : Record<TwoListsAnd<Name, Element>> {
  static constexpr const char* kClassName = Name.text;

  std::vector<double> first;
  std::vector<double> second;
  std::vector<Element> list;

  static constexpr auto describe() noexcept {
    return fields(&TwoListsAnd::first, &TwoListsAnd::second, &TwoListsAnd::list);
  }
};

// A subset's own settings, then further settings.
template <RecordName Name, class SettingsT>
struct SettingsSubsetOf : Record<SettingsSubsetOf<Name, SettingsT>> {
  static constexpr const char* kClassName = Name.text;

  SettingsT own;
  std::vector<SettingsT> further;

  static constexpr auto describe() noexcept { return fields(&SettingsSubsetOf::own, &SettingsSubsetOf::further); }
};

// A word, four values and two lists.
template <RecordName Name>
struct MeasurementParametersOf : Record<MeasurementParametersOf<Name>> {
  static constexpr const char* kClassName = Name.text;

  uint32_t word = 0;
  double first = 0;
  double second = 0;
  double third = 0;
  double fourth = 0;
  std::vector<double> firstList;
  std::vector<double> secondList;

  static constexpr auto describe() noexcept {
    using M = MeasurementParametersOf;
    return fields(&M::word, &M::first, &M::second, &M::third, &M::fourth, &M::firstList, &M::secondList);
  }
};

}  // namespace CalDataC
