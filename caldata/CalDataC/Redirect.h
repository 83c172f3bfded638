// Where the items of an owner are to be found instead: entries naming a
// target owner and the class-name text of the items looked for there.
#pragma once
#include <vector>

#include "caldata/CalDataC/Uid.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct Redirect : TopLevelRecord<Redirect> {
  static constexpr const char* kClassName = "Redirect";
  static constexpr Versions kVersions = onlyVersion(1);

  struct Entry {
    Uid uid;
    String className;

    static constexpr auto describe() noexcept { return fields(&Entry::uid, &Entry::className); }
  };

  std::vector<Entry> entries;

  static constexpr auto describe() noexcept { return fields(&Redirect::entries); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::Redirect)
