// Mixer element configuration: a list and entries of lists around a pair.
#pragma once
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct MixerElement : TopLevelRecord<MixerElement> {
  static constexpr const char* kClassName = "MixerElement";
  static constexpr Versions kVersions = onlyVersion(1);

  // An entry holds two double lists, a DoublePair, then two more lists.
  struct Entry {
    std::vector<double> first;
    std::vector<double> second;
    // The DoublePair from PlainElements.h is stored as two doubles between the second and third
    // lists.
    DoublePair pair;
    std::vector<double> third;
    std::vector<double> fourth;

    static constexpr auto describe() noexcept {
      return fields(&Entry::first, &Entry::second, &Entry::pair, &Entry::third, &Entry::fourth);
    }
  };

  // A shared value list comes ahead of the entries.
  struct Table {
    std::vector<double> values;
    std::vector<Entry> entries;

    static constexpr auto describe() noexcept { return fields(&Table::values, &Table::entries); }
  };

  Table table;

  // Only the table is described, so the stored body is that one Table.
  static constexpr auto describe() noexcept { return fields(&MixerElement::table); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::MixerElement)
