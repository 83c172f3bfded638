// One JSON text.
#pragma once
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// A top-level record with one text field and only version 1 declared.
struct Jsontext : TopLevelRecord<Jsontext> {
  static constexpr const char* kClassName = "Jsontext";
  static constexpr Versions kVersions = onlyVersion(1);

  String text;

  static constexpr auto describe() noexcept { return fields(&Jsontext::text); }
};

}  // namespace CalDataC

// Declares the record; Jsontext.cpp defines it.
CALDATA_DECLARE_RECORD(CalDataC::Jsontext)
