// The shape shared by the power constraints and the target power records:
// two triples of lists, a number, a 128-bit value and a grid. Names gives
// the class names of the four classes of one family.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

template <class Names>
struct PowerListTriple : Record<PowerListTriple<Names>> {
  static constexpr const char* kClassName = Names::kTriple;

  std::vector<double> first;
  std::vector<double> second;
  std::vector<double> third;

  static constexpr auto describe() noexcept {
    return fields(&PowerListTriple::first, &PowerListTriple::second, &PowerListTriple::third);
  }
};

template <class Names>
struct PowerListPair : Record<PowerListPair<Names>> {
  static constexpr const char* kClassName = Names::kPair;

  PowerListTriple<Names> first;
  PowerListTriple<Names> second;

  static constexpr auto describe() noexcept { return fields(&PowerListPair::first, &PowerListPair::second); }
};

template <class Names>
struct PowerTableBody : Record<PowerTableBody<Names>> {
  static constexpr const char* kClassName = Names::kTable;

  PowerListPair<Names> data;
  double value = 0;
  uint128 stamp{};
  Grid<double> grid;

  static constexpr auto describe() noexcept {
    return fields(&PowerTableBody::data, &PowerTableBody::value, &PowerTableBody::stamp, &PowerTableBody::grid);
  }
};

template <class Names>
struct PowerTableRecord : TopLevelRecord<PowerTableRecord<Names>> {
  static constexpr const char* kClassName = Names::kRecord;
  static constexpr Versions kVersions = onlyVersion(1);

  PowerTableBody<Names> table;

  static constexpr auto describe() noexcept { return fields(&PowerTableRecord::table); }
};

}  // namespace CalDataC
