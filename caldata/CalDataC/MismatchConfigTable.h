// Mismatch calibration configuration: per path a name, its frequency
// entries (each with named lists of corrections), a number and a 128-bit
// value.
#pragma once
#include <vector>

#include "caldata/CalDataC/CalTableElements.h"
#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct MismatchConfigTable : TopLevelRecord<MismatchConfigTable> {
  static constexpr const char* kClassName = "MismatchConfigTable";
  static constexpr Versions kVersions = onlyVersion(1);

  // {f64[], {f64, f64}[]}
  struct Correction {
    std::vector<double> values;
    std::vector<DoublePair> pairs;

    static constexpr auto describe() noexcept { return fields(&Correction::values, &Correction::pairs); }
  };

  // {str, {f64[], {f64, f64}[]}[]}
  struct NamedCorrections {
    String name;
    std::vector<Correction> corrections;

    static constexpr auto describe() noexcept { return fields(&NamedCorrections::name, &NamedCorrections::corrections); }
  };

  // {f64, f64[], NamedCorrections[]}
  using Entry = FrequencyEntry<NamedCorrections>;

  struct Path {
    String name;
    std::vector<Entry> entries;
    double value = 0;
    uint128 stamp{};

    static constexpr auto describe() noexcept {
      return fields(&Path::name, elementsWrittenBy<&MismatchConfigTable::writeInnerEntry>(&Path::entries),
                    &Path::value, &Path::stamp);
    }
  };

  std::vector<Path> paths;

  static constexpr auto describe() noexcept { return fields(&MismatchConfigTable::paths); }

  // One entry of a path: its f64, its f64[], then the count of its named
  // corrections and each as its name and its {f64[], {f64, f64}[]} list;
  // each step only while no error is held.
  static void writeInnerEntry(const Entry& entry, tDataWriter& writer, tStatus& status);
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::MismatchConfigTable)
