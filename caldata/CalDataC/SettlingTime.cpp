#include "caldata/CalDataC/SettlingTime.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "caldata/CalDataC/RecordCodec.h"

namespace CalDataC {

namespace {

// Ascending, with every NaN after every number: a total order, so that the
// sort is sound whatever the stored values.
bool before(double a, double b) noexcept { return !std::isnan(a) && (std::isnan(b) || a < b); }

}  // namespace

void SettlingTime::sortPoints() {
  std::vector<double>& x = points.x;
  std::vector<double>& y = points.y;
  // In order unless some x value is greater than the one after it; a NaN
  // compares with nothing, so neighbours of a NaN count as in order, and the
  // y values are not looked at.
  if (std::adjacent_find(x.begin(), x.end(), [](double a, double b) { return a > b; }) == x.end()) {
    return;
  }
  // The pairs are made one by one, and a missing y value fails the read
  // when it is needed: without any y value, before anything is allocated.
  // (Room for the pairs that can be made is taken at once.)
  std::vector<std::pair<double, double>> pairs;
  pairs.reserve(std::min(x.size(), y.size()));
  for (size_t k = 0; k < x.size(); ++k) {
    pairs.emplace_back(x[k], y.at(k));
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return before(a.first, b.first); });
  y.resize(x.size());
  for (size_t k = 0; k < pairs.size(); ++k) {
    x[k] = pairs[k].first;
    y[k] = pairs[k].second;
  }
}

}  // namespace CalDataC

CALDATA_DEFINE_RECORD(CalDataC::SettlingTime)
