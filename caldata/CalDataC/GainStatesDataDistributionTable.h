// Gain-state data distribution: entries of labelled values and data sets
// (a list of values and rows of values of their own lengths), and a text.
#pragma once
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct GainStatesDataDistributionTable : TopLevelRecord<GainStatesDataDistributionTable> {
  static constexpr const char* kClassName = "GainStatesDataDistributionTable";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Label {
    String text;
    double value = 0;

    static constexpr auto describe() noexcept { return fields(&Label::text, &Label::value); }
  };

  struct DataSet {
    std::vector<double> values;
    std::vector<std::vector<double>> rows;  // an array of arrays: each row with its own count

    static constexpr auto describe() noexcept { return fields(&DataSet::values, &DataSet::rows); }
  };

  struct Entry {
    std::vector<Label> labels;
    std::vector<DataSet> dataSets;

    static constexpr auto describe() noexcept { return fields(&Entry::labels, &Entry::dataSets); }
  };

  std::vector<Entry> entries;
  String text;

  static constexpr auto describe() noexcept {
    return fields(&GainStatesDataDistributionTable::entries, &GainStatesDataDistributionTable::text);
  }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::GainStatesDataDistributionTable)
