// Every described record class, for the code that treats them all alike:
// the round-trip tests, the fuzz target and the benchmark. A new class is
// added to one of the lists.
#pragma once
#include <string_view>

#include "caldata/CalDataC/InstructionScripts.h"
#include "caldata/CalDataC/Jsontext.h"
#include "caldata/CalDataC/KeyValues.h"
#include "caldata/CalDataC/Partition.h"
#include "caldata/CalDataC/Redirect.h"
#include "caldata/CalDataC/Uid.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

template <class... Classes>
struct RecordList {
  // Calls f.template operator()<Class>() for every class in order.
  template <class F>
  static void forEach(F&& f) {
    (f.template operator()<Classes>(), ...);
  }
  // Calls f.template operator()<Class>() for the class whose kClassName is
  // name; returns whether there is one.
  template <class F>
  static bool withClassNamed(std::string_view name, F&& f) {
    return ((name == Classes::kClassName ? (f.template operator()<Classes>(), true) : false) || ...);
  }
};

// The top-level classes: stored items, and the partition.
using TopLevelRecordClasses = RecordList<Partition, Redirect, Jsontext, KeyValues, InstructionScripts>;

// The nested record classes.
using NestedRecordClasses = RecordList<RevisionInfo, Uid, ConfigData, ConfigDataGroupElement>;

}  // namespace CalDataC
