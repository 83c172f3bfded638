// Settings of the DAC38J84 converter: three numbers, then a flag and a
// number.
#pragma once
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// The record's only member is one Settings group, so its whole layout is that group's layout.
struct Dac38J84Component : TopLevelRecord<Dac38J84Component> {
  static constexpr const char* kClassName = "Dac38J84Component";
  static constexpr Versions kVersions = onlyVersion(1);

  // Three single-precision values, listed first, second, third.
  struct Levels {
    float first = 0;
    float second = 0;
    float third = 0;

    static constexpr auto describe() noexcept { return fields(&Levels::first, &Levels::second, &Levels::third); }
  };

  // Both fields are listed unconditionally, so value is part of the record even when enabled is
  // false.
  struct Option {
    bool enabled = false;
    float value = 0;

    static constexpr auto describe() noexcept { return fields(&Option::enabled, &Option::value); }
  };

  struct Settings {
    Levels levels;
    Option option;

    // Levels come before option, so the three floats precede the flag.
    static constexpr auto describe() noexcept { return fields(&Settings::levels, &Settings::option); }
  };

  Settings settings;

  static constexpr auto describe() noexcept { return fields(&Dac38J84Component::settings); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::Dac38J84Component)
